// The classifier on made-up segments with a made-up clock: half-open probes by reset and by
// silence, FIN, NULL, Xmas and odd-flags probes by their flags, ACK and Maimon probes by our
// reset, fragmented probes, and ordinary connections never reported, however they end.
#include "sensors/ProbeClassifier.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tcpflag;

constexpr std::uint16_t watched = 42001;
constexpr std::uint16_t otherWatched = 42002;

zembrik::IpAddress Address(const std::string& text) {
    return zembrik::IpAddress::Parse(text).value_or(zembrik::IpAddress());
}

class ProbeClassifierTest : public testing::Test {
  protected:
    ProbeClassifierTest() { classifier.SetPorts({watched, otherWatched}); }

    // A segment from the sender to a local port.
    void FromSender(std::uint8_t flags, std::uint16_t senderPort = 50000,
                    std::uint16_t localPort = watched, const std::string& sender = "192.0.2.7",
                    std::uint32_t sequence = 1000) {
        TcpSegment segment = SenderSegment(flags, senderPort, localPort, sender, sequence);
        segment.capturedMicroseconds = CaptureTime();
        classifier.Feed(segment, now);
    }
    // The made-up clock as the capture's time stamps read it.
    std::int64_t CaptureTime() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch())
            .count();
    }
    static TcpSegment SenderSegment(std::uint8_t flags, std::uint16_t senderPort = 50000,
                                    std::uint16_t localPort = watched,
                                    const std::string& sender = "192.0.2.7",
                                    std::uint32_t sequence = 1000) {
        TcpSegment segment;
        segment.source = Address(sender);
        segment.destination = Address("127.0.0.1");
        segment.sourcePort = senderPort;
        segment.destinationPort = localPort;
        segment.flags = flags;
        segment.sequence = sequence;
        return segment;
    }
    // A segment of our listener to the sender.
    void FromListener(std::uint8_t flags, std::uint16_t senderPort = 50000,
                      std::uint16_t localPort = watched) {
        TcpSegment segment;
        segment.source = Address("127.0.0.1");
        segment.destination = Address("192.0.2.7");
        segment.sourcePort = localPort;
        segment.destinationPort = senderPort;
        segment.flags = flags;
        segment.outgoing = true;
        classifier.Feed(segment, now);
    }
    void Pass(ProbeClassifier::Clock::duration time) {
        now += time;
        classifier.Expire(now);
    }
    static ProbeFinding Probe(ProbeKind kind, std::uint16_t port = watched,
                              const std::string& sender = "192.0.2.7",
                              std::uint16_t senderPort = 50000, std::uint8_t flags = 0) {
        return ProbeFinding{.kind = kind,
                            .address = Address(sender),
                            .port = port,
                            .senderPort = senderPort,
                            .flags = flags};
    }

    static OwnAddresses LoopbackOnly() {
        OwnAddresses own;
        own.Add(loopbackIndex, Address("127.0.0.1"), 8, true);
        own.Add(loopbackIndex, Address("::1"), 128, true);
        return own;
    }

    static constexpr int loopbackIndex = 1;
    std::vector<ProbeFinding> found;
    OwnAddresses own = LoopbackOnly();
    ProbeClassifier classifier{[this](const ProbeFinding& probe) { found.push_back(probe); }, own};
    ProbeClassifier::Clock::time_point now{};
};

TEST_F(ProbeClassifierTest, SynAnsweredByTheSendersResetIsAHalfOpenProbe) {
    FromSender(syn);
    FromListener(syn | ack);
    EXPECT_TRUE(found.empty());
    FromSender(rst);
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::HalfOpen)});
    Pass(1min);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(classifier.PendingCount(), 0u);
}

TEST_F(ProbeClassifierTest, SynWithoutAckIsAHalfOpenProbeOnceTheTimeoutHasPassed) {
    FromSender(syn);
    FromListener(syn | ack);
    Pass(ProbeClassifier::halfOpenTimeout - 1ms);
    EXPECT_TRUE(found.empty());
    FromSender(syn);  // the sender's retransmission is the same probe
    Pass(1ms);
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::HalfOpen)});
}

TEST_F(ProbeClassifierTest, ASynWithAnotherSequenceNumberOnAPendingPortIsANewProbe) {
    // A flood from one address reuses its ports: a new SYN is a new probe, a retransmission
    // (the same sequence number) is not.
    FromSender(syn, 50000, watched, "192.0.2.7", 1);
    FromSender(syn, 50000, watched, "192.0.2.7", 1);
    EXPECT_TRUE(found.empty());
    FromSender(syn, 50000, watched, "192.0.2.7", 2);
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::HalfOpen)});
    FromSender(rst, 50000);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(classifier.PendingCount(), 0u);
}

TEST_F(ProbeClassifierTest, AFullConnectionIsNeverReportedHoweverItEnds) {
    // Closed by FIN, by reset right after the handshake (as connect scans do), and left open.
    for (std::uint8_t ending :
         {std::uint8_t(fin | ack), std::uint8_t(rst | ack), std::uint8_t(0)}) {
        const std::uint16_t senderPort = 50000 + ending;
        FromSender(syn, senderPort);
        FromListener(syn | ack, senderPort);
        FromSender(ack, senderPort);
        FromSender(psh | ack, senderPort);
        if (ending != 0) {
            FromSender(ending, senderPort);
        }
    }
    Pass(10min);
    EXPECT_TRUE(found.empty());
}

TEST_F(ProbeClassifierTest, SegmentsWithoutAckAreToldByTheirFlagsAtOnce) {
    struct Case {
        std::uint8_t flags;
        ProbeKind kind;
        std::uint8_t shownFlags;
    };
    const Case probes[] = {
        {fin, ProbeKind::Fin, 0},
        {0, ProbeKind::Null, 0},
        {fin | psh | urg, ProbeKind::Xmas, 0},
        {0xc0 | fin, ProbeKind::Fin, 0},  // ECN bits do not change the kind
        {urg | psh, ProbeKind::OddFlags, urg | psh},
        {psh, ProbeKind::OddFlags, psh},
        {fin | urg, ProbeKind::OddFlags, fin | urg},
        {ece | psh, ProbeKind::OddFlags, ece | psh},  // shown with every flag it has
        {ece, ProbeKind::OddFlags, ece},
        {cwr, ProbeKind::OddFlags, cwr},
        {ece | cwr, ProbeKind::OddFlags, ece | cwr},
    };
    for (const Case& probe : probes) {
        found.clear();
        FromSender(probe.flags);
        EXPECT_EQ(found,
                  std::vector{Probe(probe.kind, watched, "192.0.2.7", 50000, probe.shownFlags)})
            << int(probe.flags);
    }
}

TEST_F(ProbeClassifierTest, SegmentsWithAckAreProbesOnlyWhenOurListenerResetsThem) {
    // A lone segment with ACK may belong to a connection the capture never saw begin; the system
    // resets it exactly when it knows no such connection.
    struct Case {
        std::uint8_t flags;
        ProbeKind kind;
        std::uint8_t shownFlags;
    };
    const Case probes[] = {
        {ack, ProbeKind::Ack, 0},
        {fin | ack, ProbeKind::Maimon, 0},
        {psh | ack, ProbeKind::OddFlags, psh | ack},
        {urg | ack | psh | fin, ProbeKind::OddFlags, urg | ack | psh | fin},
    };
    std::uint16_t senderPort = 51000;
    for (const Case& probe : probes) {
        found.clear();
        FromSender(probe.flags, senderPort);
        EXPECT_TRUE(found.empty()) << int(probe.flags);
        FromListener(rst, senderPort);
        EXPECT_EQ(found, std::vector{Probe(probe.kind, watched, "192.0.2.7", senderPort,
                                           probe.shownFlags)})
            << int(probe.flags);
        ++senderPort;
    }
    // Unanswered, it was some connection's: nothing, also when a reset comes too late.
    found.clear();
    FromSender(ack, senderPort);
    FromSender(fin | ack, senderPort + 1);
    Pass(ProbeClassifier::resetTimeout);
    EXPECT_EQ(classifier.AwaitedResetCount(), 0u);
    FromListener(rst, senderPort);
    FromListener(rst, senderPort + 1);
    EXPECT_TRUE(found.empty());
}

TEST_F(ProbeClassifierTest, OrdinaryTrafficIsNeverAProbe) {
    // Each connection goes through its whole life, then its late segments arrive: retransmissions,
    // the ACK of TIME_WAIT, a FIN repeated after the close. Where the system would answer such a
    // late segment with a reset (the connection is gone on our side), the reset comes too.
    using Segments = std::vector<std::pair<bool, std::uint8_t>>;  // from the sender?, flags
    const bool sender = true;
    const bool listener = false;
    const Segments handshake = {{sender, syn}, {listener, syn | ack}, {sender, ack}};
    const std::vector<std::pair<const char*, Segments>> lives = {
        {"data and a close by the sender",
         {{sender, psh | ack},
          {listener, ack},
          {sender, psh | ack},  // a retransmission
          {sender, fin | ack},
          {listener, fin | ack},
          {sender, ack},
          {sender, fin | ack},  // repeated after our ACK was lost
          {listener, ack}}},
        {"a close by our side, then TIME_WAIT",
         {{listener, fin | ack},
          {sender, ack},
          {sender, fin | ack},
          {listener, ack},
          {sender, ack}}},
        {"a reset by the sender with data in flight",
         {{sender, psh | ack}, {sender, rst | ack}, {sender, psh | ack}, {listener, rst}}},
        {"a reset by our side with data in flight",
         {{sender, psh | ack}, {listener, rst | ack}, {sender, ack}, {listener, rst}}},
        {"a connection left open for minutes",
         {{sender, psh | ack}, {listener, ack}, {sender, ack}}},
    };
    std::uint16_t senderPort = 52000;
    for (const auto& [name, life] : lives) {
        found.clear();
        Segments all = handshake;
        all.insert(all.end(), life.begin(), life.end());
        for (const auto& [fromSender, flags] : all) {
            if (fromSender) {
                FromSender(flags, senderPort);
            } else {
                FromListener(flags, senderPort);
            }
            Pass(100ms);
        }
        Pass(ProbeClassifier::halfOpenTimeout);
        EXPECT_TRUE(found.empty()) << name;
        ++senderPort;
    }
}

TEST_F(ProbeClassifierTest, ALateSegmentOfAConnectionTheCaptureNeverSawBeginIsNoProbe) {
    // As after the watcher started, or when the port became watched: the system knows the
    // connection and does not reset its segments.
    FromSender(psh | ack);
    FromSender(ack);
    FromSender(fin | ack);
    Pass(ProbeClassifier::resetTimeout);
    EXPECT_TRUE(found.empty());
}

TEST_F(ProbeClassifierTest, AStealthSegmentInsideTheSendersConnectionIsNoProbe) {
    FromSender(syn);
    FromSender(ack);
    FromSender(fin);
    EXPECT_TRUE(found.empty());
    FromSender(fin, 50001);  // the same sender from another port has no connection
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::Fin, watched, "192.0.2.7", 50001)});
}

TEST_F(ProbeClassifierTest, OnlySegmentsArrivingAtWatchedPortsAreLookedAt) {
    FromSender(fin, 50000, 80);
    TcpSegment ownConnection;  // this machine's own SYN to a remote port of the same number
    ownConnection.source = Address("127.0.0.1");
    ownConnection.destination = Address("192.0.2.7");
    ownConnection.sourcePort = 50000;
    ownConnection.destinationPort = watched;
    ownConnection.flags = fin;
    ownConnection.outgoing = true;
    classifier.Feed(ownConnection, now);
    EXPECT_TRUE(found.empty());

    classifier.SetPorts({80});
    FromSender(fin, 50000, watched);
    FromSender(fin, 50000, 80);
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::Fin, 80)});
}

TEST_F(ProbeClassifierTest, OurOwnResetEndsTheHandshakeWithoutAProbe) {
    FromSender(syn);
    FromListener(rst | ack);  // the port refused it: nothing listens
    Pass(1min);
    EXPECT_TRUE(found.empty());
}

TEST_F(ProbeClassifierTest, ProbesKeepTheirSenderPortAndIpv6Address) {
    FromSender(syn, 50007, otherWatched, "2001:db8::7");
    FromSender(rst, 50007, otherWatched, "2001:db8::7");
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::HalfOpen, otherWatched, "2001:db8::7", 50007)});
}

TEST_F(ProbeClassifierTest, AFirstFragmentCutBeforeTheFlagsIsAFragmentedProbe) {
    TcpSegment fragment = SenderSegment(0);
    fragment.flagsCutOff = true;
    classifier.Feed(fragment, now);
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::Fragmented)});
    Pass(ProbeClassifier::halfOpenTimeout);
    EXPECT_EQ(found.size(), 1u) << "it opens no handshake";
}

TEST_F(ProbeClassifierTest, AFilterChangeNeverTurnsAHandshakeInFlightIntoAProbe) {
    // A port that leaves is no longer captured, and installing a filter loses what arrives
    // meanwhile: a pending handshake's ACK may be gone. Such a handshake is a probe only when the
    // sender ends it with a bare reset, the answer of a system that has no connection.
    FromSender(syn, 50000, watched);
    FromSender(syn, 50000, otherWatched);
    FromSender(syn, 50002, otherWatched);
    FromSender(syn, 50003, otherWatched);
    FromSender(ack, 50001, otherWatched);
    // Captured before the change, but handed over after it.
    TcpSegment late = SenderSegment(syn, 50006, otherWatched);
    late.capturedMicroseconds = CaptureTime();
    now += 1ms;
    classifier.SetPorts({otherWatched});
    classifier.FilterChanged(CaptureTime());
    classifier.SetPorts({watched, otherWatched});
    classifier.FilterChanged(CaptureTime());
    now += 1ms;
    classifier.Feed(late, now);
    EXPECT_EQ(classifier.AwaitedResetCount(), 1u);
    FromListener(rst, 50001, otherWatched);
    FromSender(rst, 50000, watched);
    FromSender(rst, 50000, otherWatched);
    FromSender(rst | ack, 50002, otherWatched);  // a connection's abort
    Pass(ProbeClassifier::halfOpenTimeout);      // and 50003 and 50006 end in silence
    EXPECT_EQ(found, (std::vector{Probe(ProbeKind::Ack, otherWatched, "192.0.2.7", 50001),
                                  Probe(ProbeKind::HalfOpen, otherWatched)}));

    // Handshakes captured after the change are judged as always.
    found.clear();
    FromSender(syn, 50004, otherWatched);
    FromSender(rst | ack, 50004, otherWatched);
    FromSender(syn, 50005, otherWatched);
    Pass(ProbeClassifier::halfOpenTimeout);
    EXPECT_EQ(found, (std::vector{Probe(ProbeKind::HalfOpen, otherWatched, "192.0.2.7", 50004),
                                  Probe(ProbeKind::HalfOpen, otherWatched, "192.0.2.7", 50005)}));
}

TEST_F(ProbeClassifierTest, SendersChosenToCollideInAnUnkeyedHashSpreadOverTheTable) {
    // 32,768 IPv6 senders whose bytes all weigh the same in a hash that multiplies by 131 per
    // byte: the borrow pattern moves 131 from one byte to the next. Keyed at random, the table's
    // chains stay short, so every look-up costs about the same and the flood stays linear.
    constexpr int borrows = 15;
    for (std::uint32_t pattern = 0; pattern < (1u << borrows); ++pattern) {
        std::array<std::uint8_t, 16> bytes{};
        for (int i = 0; i < 16; ++i) {
            const int borrowed = i > 0 && (pattern >> (i - 1) & 1) ? 131 : 0;
            const int lent = i < borrows && (pattern >> i & 1) ? 1 : 0;
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(60 + borrowed - lent);
        }
        TcpSegment segment = SenderSegment(syn);
        segment.source = zembrik::IpAddress::FromIpv6Bytes(bytes.data());
        classifier.Feed(segment, now);
    }
    EXPECT_EQ(classifier.PendingCount(), 1u << borrows);
    EXPECT_LE(classifier.LongestChain(), 16u);
    Pass(ProbeClassifier::halfOpenTimeout);
    EXPECT_EQ(found.size(), 1u << borrows);
}

TEST_F(ProbeClassifierTest, AFloodStaysBoundedAndEveryProbeIsReported) {
    // More unanswered SYNs than the table holds: the oldest are reported as they are pushed out,
    // the rest when their time is up, and none is lost or reported twice.
    const std::size_t sent = ProbeClassifier::maxPendingHandshakes + 1000;
    for (std::size_t i = 0; i < sent; ++i) {
        const std::string sender =
            "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
        FromSender(syn, static_cast<std::uint16_t>(1024 + i / 62500), watched, sender);
    }
    EXPECT_EQ(classifier.PendingCount(), ProbeClassifier::maxPendingHandshakes);
    EXPECT_EQ(found.size(), 1000u);
    Pass(ProbeClassifier::halfOpenTimeout);
    EXPECT_EQ(found.size(), sent);
    EXPECT_EQ(classifier.PendingCount(), 0u);
}

TEST_F(ProbeClassifierTest, IdleConnectionsAreForgotten) {
    FromSender(syn);
    FromSender(ack);
    EXPECT_EQ(classifier.ConnectionCount(), 1u);
    Pass(ProbeClassifier::connectionIdleTimeout - 1s);
    FromSender(ack);  // traffic keeps it
    Pass(ProbeClassifier::connectionIdleTimeout - 1s);
    EXPECT_EQ(classifier.ConnectionCount(), 1u);
    Pass(1s);
    EXPECT_EQ(classifier.ConnectionCount(), 0u);
}

TEST_F(ProbeClassifierTest, ASynWithFinIsDiscardedAsTheSystemDoes) {
    FromSender(syn | fin);
    FromSender(syn | fin | psh, 50001);
    Pass(10s);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(classifier.PendingCount(), 0u);
}

TEST_F(ProbeClassifierTest, OnlySegmentsThisHostsStackTakesCount) {
    constexpr int outside = 2;
    constexpr int bridge = 3;  // with containers routed behind this host
    own.Add(outside, Address("10.0.0.5"), 24, false);
    own.Add(outside, Address("2001:db8::5"), 64, false);
    own.Add(bridge, Address("172.30.0.1"), 16, false);
    struct Case {
        const char* what;
        const char* source;
        const char* destination;
        int interfaceIndex;
        bool checksumBad;
        bool counts;
    };
    const Case cases[] = {
        {"to this host", "10.0.0.9", "10.0.0.5", outside, false, true},
        {"to this host over IPv6", "2001:db8::9", "2001:db8::5", outside, false, true},
        {"on an interface that does not say", "10.0.0.9", "10.0.0.5", 0, false, true},
        {"to an own address of another interface", "10.0.0.9", "10.0.0.5", bridge, false, false},
        {"forwarded to a container", "10.0.0.9", "172.30.0.2", bridge, false, false},
        {"from a container to another host", "172.30.0.2", "10.0.0.9", bridge, false, false},
        {"to the subnet's broadcast", "10.0.0.9", "10.0.0.255", outside, false, false},
        {"to a multicast group", "2001:db8::9", "ff02::1", outside, false, false},
        {"with a bad checksum", "10.0.0.9", "10.0.0.5", outside, true, false},
        {"from a loopback address outside", "127.0.0.1", "10.0.0.5", outside, false, false},
        {"from ::1 outside", "::1", "2001:db8::5", outside, false, false},
        {"from this host's own address outside", "10.0.0.5", "10.0.0.5", outside, false, false},
        {"from 0.0.0.0", "0.0.0.0", "10.0.0.5", outside, false, false},
        {"from a multicast address", "224.0.0.9", "10.0.0.5", outside, false, false},
        {"from the broadcast address", "255.255.255.255", "10.0.0.5", outside, false, false},
        {"from a multicast IPv6 address", "ff02::9", "2001:db8::5", outside, false, false},
        {"from ::", "::", "2001:db8::5", outside, false, false},
        {"on loopback, whose checksums nobody checks", "127.0.0.1", "127.0.0.1", loopbackIndex,
         true, true},
        {"on loopback to an outside address of this host", "10.0.0.5", "10.0.0.5", loopbackIndex,
         false, true},
        {"on loopback to its whole network", "127.0.0.1", "127.0.0.9", loopbackIndex, false, true},
    };
    for (const Case& test : cases) {
        found.clear();
        TcpSegment segment = SenderSegment(fin, 50000, watched, test.source);
        segment.destination = Address(test.destination);
        segment.interfaceIndex = test.interfaceIndex;
        segment.checksumBad = test.checksumBad;
        classifier.Feed(segment, now);
        EXPECT_EQ(found.size(), test.counts ? 1u : 0u) << test.what;
    }
}

TEST_F(ProbeClassifierTest, AddressesThatComeAndGoAreFollowed) {
    TcpSegment segment = SenderSegment(fin, 50000, watched, "10.0.0.9");
    segment.destination = Address("10.0.0.5");
    segment.interfaceIndex = 2;
    classifier.Feed(segment, now);
    EXPECT_TRUE(found.empty());
    own.Add(2, Address("10.0.0.5"), 24, false);
    classifier.Feed(segment, now);
    EXPECT_EQ(found.size(), 1u);
    own.Remove(2, Address("10.0.0.5"));
    classifier.Feed(segment, now);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(ProbeClassifierTest, OnlyOurOwnResetConfirmsAnAckProbe) {
    own.Add(2, Address("10.0.0.5"), 24, false);
    TcpSegment probe = SenderSegment(ack, 50000, watched, "10.0.0.9");
    probe.destination = Address("10.0.0.5");
    probe.interfaceIndex = 2;
    classifier.Feed(probe, now);
    // A container behind this host answers the same ports: forwarded, not ours.
    TcpSegment reset;
    reset.source = Address("172.30.0.2");
    reset.destination = Address("10.0.0.9");
    reset.sourcePort = watched;
    reset.destinationPort = 50000;
    reset.flags = rst;
    reset.outgoing = true;
    classifier.Feed(reset, now);
    EXPECT_TRUE(found.empty());
    reset.source = Address("10.0.0.5");
    classifier.Feed(reset, now);
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::Ack, watched, "10.0.0.9")});
}

}  // namespace
