// Who sent an attack: the peer address a connection was accepted from, and the host name of an
// address. Both work for a peer that has already reset its connection, where asking the socket
// for its peer would fail.
#pragma once

#include <optional>
#include <string>

class TSockCtrl;
class TSocketBase;

// The host name of a sender in the two forms the watch needs. The name comes from whoever
// controls the sender's reverse zone, so only a valid host name is ever shown; the ignore
// fragments are matched against what the look-up returned, so a fragment finds its sender
// whatever the zone holds.
struct SenderName {
    // Valid host names only (watch/HostNameCheck.h), otherwise empty: what is logged, shown,
    // copied and sent to the chat client.
    std::string shown;
    // The look-up's answer escaped as in a log line and cut to 255 bytes: what the ignore test
    // sees. Empty when there is no name.
    std::string asLookedUp;
};

// The two forms of a name as a reverse look-up returned it.
SenderName SenderNameFrom(const std::string& lookedUp);

// The dotted address the connection was accepted from.
std::string PeerAddressOf(TSocketBase& connection);

// The reverse look-up of a dotted or IPv6 address through the component, waiting with the
// message loop running. Both forms are empty when there is no name or the look-up fails; nothing
// when the wait ended without an answer (the program closing, the listener going away), which
// says nothing about the sender.
std::optional<SenderName> ReverseLookupSender(TSockCtrl& component, const std::string& address);
