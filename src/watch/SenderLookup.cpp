#include "watch/SenderLookup.h"

#include "net/SocketBase.h"
#include "events/EventLogLine.h"
#include "watch/HostNameCheck.h"
#include "config/ShortString.h"

zembrik::IpAddress PeerOf(TSocketBase& connection) {
    return zembrik::IpAddress::FromSockAddr(connection.SockAddr().generic);
}

SenderName SenderNameFrom(const std::string& lookedUp, bool confirmed) {
    // Escaped, a fragment can never match across a control byte the user could not have typed.
    return {CheckedHostName(lookedUp), EscapeLogText(lookedUp, ShortString::capacity), confirmed};
}
