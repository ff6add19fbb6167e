#include "watch/Attack.h"

#include "net/SocketBase.h"
#include "net/WinsockApi.h"
#include "watch/SenderLookup.h"

bool Attack::SenderProven() const {
    switch (kind) {
        case Kind::Connection:
        case Kind::LimitClosed:
        case Kind::Data:
        case Kind::Disconnect:
            return true;
        case Kind::Datagram:
        case Kind::UndeterminedSender:
        case Kind::Probe:
            return false;
    }
    return false;
}

Attack ConnectionAttack(Attack::Kind kind, TSocketBase& connection) {
    // Asking the socket for its peer would fail for a peer that has reset, and lose the attack.
    std::string address;
    std::uint16_t senderPort = 0;
    AddressToText(connection.SockAddr(), address, senderPort);
    return {.kind = kind,
            .sender = PeerOf(connection),
            .senderPort = senderPort,
            .localPort = connection.LocalPort(),
            .protocol = "tcp",
            .connection = connection.shared_from_this()};
}
