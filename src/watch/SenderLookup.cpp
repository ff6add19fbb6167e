#include "watch/SenderLookup.h"

#include "net/SockCtrl.h"
#include "net/SockError.h"
#include "watch/EventLogLine.h"
#include "watch/HostNameCheck.h"
#include "watch/ShortString.h"

std::string PeerAddressOf(TSocketBase& connection) {
    std::string address;
    std::uint16_t port = 0;
    AddressToText(connection.SockAddr(), address, port);
    return address;
}

SenderName ReverseLookupSender(TSockCtrl& component, const std::string& address) {
    std::string name;
    try {
        name = component.LookupHostName(address);
    } catch (const ESockError&) {
        return {};  // no name, or an address such as 0.0.0.0 that cannot be looked up
    }
    return SenderNameFrom(name);
}

SenderName SenderNameFrom(const std::string& lookedUp) {
    // Escaped, a fragment can never match across a control byte the user could not have typed.
    return {CheckedHostName(lookedUp), EscapeLogText(lookedUp, ShortString::capacity)};
}
