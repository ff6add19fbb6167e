// One attack as the socket side and the packet watcher hand it to the attack road: what was
// seen, taken at once when it arrived. The road may run after the socket is gone (while the
// sender's name is looked up), so nothing after the arrival touches the socket; a connection is
// kept only as the key of what is followed for it (its reads, whether its sender was ignored).
#pragma once

#include "address/IpAddress.h"
#include "sensors/ProbeFinding.h"
#include "watch/ConnectionTraffic.h"
#include "watch/ScanJudgement.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TSocketBase;

// A datagram's data holds at most its first bytes, this many.
constexpr std::uint32_t keptDatagramBytes = 1024;

struct Attack {
    enum class Kind {
        Connection,          // an accepted TCP connection
        LimitClosed,         // a connection beyond the port's limit, closed as soon as it was seen
        Data,                // a connection's read
        Disconnect,          // a connection's close
        Datagram,            // a UDP datagram with its sender
        UndeterminedSender,  // a UDP datagram whose sender could not be received
        Probe,               // a stealth probe the packet watcher saw
    };

    Kind kind = Kind::Connection;
    // None (AF_UNSPEC) for an undetermined datagram sender.
    zembrik::IpAddress sender{};
    std::uint16_t senderPort = 0;  // 0: unknown, or folded probes from several ports
    std::uint16_t localPort = 0;
    std::string_view protocol = "tcp";          // "tcp" or "udp"
    std::shared_ptr<TSocketBase> connection{};  // the connection kinds only
    // What the sender sent, as received: a datagram's bytes, a connection's first read.
    std::string data{};
    // A datagram's full length as sent, which may be more than its data holds.
    std::uint32_t datagramLength = 0;
    // A read: its own bytes, and what was drained behind it (none while the connection closes).
    ConnectionTraffic::Reads firstRead{};
    std::optional<ConnectionTraffic::Reads> drained{};
    // A probe's kind and, for odd flags, its TCP flags; whether its finding was folded.
    ProbeKind probeKind = ProbeKind::HalfOpen;
    std::uint8_t probeFlags = 0;
    bool folded = false;
    // How many attacks this one stands for: a folded probe finding counts every probe in it.
    std::uint32_t count = 1;
    // A datagram's followers: those read and discarded behind it, those the system dropped.
    std::uint32_t discardedBehind = 0;
    std::uint32_t droppedBehind = 0;
    std::chrono::steady_clock::time_point arrived{};
    // The scan guard's judgement of the ports as the attack found them: an attack that waited
    // for its name is judged on that and on the ports as they are once it comes, so that waiting
    // never hides a scan. No rule: none fired, or the kind is not asked.
    ScanJudgement scanOnArrival{};

    bool HasSender() const { return sender.Family() != AF_UNSPEC; }
    // Whether the sender's address is proven: only a TCP connection whose handshake completed
    // proves it (the sender answered our SYN-ACK from that address). A datagram, a probe of any
    // kind and a fragment carry whatever source address their sender wrote, so they only claim
    // one.
    bool SenderProven() const;
};

// An attack of the kind on the connection, taken from it now: its peer (the address it was
// accepted from, which a peer that has reset since still has), both ports and the connection.
Attack ConnectionAttack(Attack::Kind kind, TSocketBase& connection);
