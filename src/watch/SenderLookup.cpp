#include "watch/SenderLookup.h"

#include "address/IpAddress.h"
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

std::optional<SenderName> ReverseLookupSender(TSockCtrl& component, const std::string& address) {
    const std::optional<zembrik::IpAddress> binary = zembrik::IpAddress::Parse(address);
    if (!binary || binary->IsUnspecified()) {
        return SenderName{};  // nothing a look-up could name
    }
    std::string name;
    int error = 0;
    try {
        error = component.ResolveHostName(*binary, name);
    } catch (const ESockError&) {
        return std::nullopt;  // the request was refused
    }
    if (error == WSAEINTR) {
        return std::nullopt;
    }
    return error == 0 ? SenderNameFrom(name) : SenderName{};
}

SenderName SenderNameFrom(const std::string& lookedUp) {
    // Escaped, a fragment can never match across a control byte the user could not have typed.
    return {CheckedHostName(lookedUp), EscapeLogText(lookedUp, ShortString::capacity)};
}
