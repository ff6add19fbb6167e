#include "watch/SenderLookup.h"

#include "net/SockCtrl.h"
#include "net/SockError.h"
#include "watch/EventLogLine.h"
#include "watch/HostNameCheck.h"
#include "watch/ShortString.h"

zembrik::IpAddress PeerOf(TSocketBase& connection) {
    return zembrik::IpAddress::FromSockAddr(connection.SockAddr().generic);
}

std::optional<SenderName> ReverseLookupSender(TSockCtrl& component,
                                              const zembrik::IpAddress& address) {
    if (address.Family() == AF_UNSPEC || address.IsUnspecified()) {
        return SenderName{};  // nothing a look-up could name
    }
    std::string name;
    bool confirmed = false;
    int error = 0;
    try {
        error = component.ResolveConfirmedHostName(address, name, confirmed);
    } catch (const ESockError&) {
        return std::nullopt;  // the request was refused
    }
    if (error == WSAEINTR) {
        return std::nullopt;
    }
    return error == 0 ? SenderNameFrom(name, confirmed) : SenderName{};
}

SenderName SenderNameFrom(const std::string& lookedUp, bool confirmed) {
    // Escaped, a fragment can never match across a control byte the user could not have typed.
    return {CheckedHostName(lookedUp), EscapeLogText(lookedUp, ShortString::capacity), confirmed};
}
