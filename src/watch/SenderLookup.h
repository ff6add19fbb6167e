// Who sent an attack: the peer address a connection was accepted from (also for a peer that has
// already reset its connection, where asking the socket for its peer would fail), and the forms
// of his host name once it is looked up (watch/SenderNames.h).
#pragma once

#include "address/IpAddress.h"

#include <string>
#include <string_view>

class TSocketBase;

// The host name of a sender in the forms the watch needs. The name comes from whoever controls
// the sender's reverse zone, so only a valid host name is ever shown, and only a name that leads
// back to the sender may get him ignored.
struct SenderName {
    // Valid host names only (watch/HostNameCheck.h), otherwise empty: what is logged, shown,
    // copied and sent to the chat client.
    std::string shown;
    // The look-up's answer escaped as in a log line and cut to 255 bytes. Empty when there is no
    // name.
    std::string asLookedUp;
    // The name resolves back to the sender's address.
    bool confirmed = false;

    // What the ignore rules may match a name fragment against: the name as looked up once it is
    // confirmed, otherwise nothing.
    std::string_view ConfirmedName() const { return confirmed ? asLookedUp : std::string_view(); }
};

// The forms of a name as a reverse look-up returned it, and whether it led back.
SenderName SenderNameFrom(const std::string& lookedUp, bool confirmed);

// The address the connection was accepted from.
zembrik::IpAddress PeerOf(TSocketBase& connection);
