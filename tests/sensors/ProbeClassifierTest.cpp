// The classifier on made-up segments with a made-up clock: half-open probes by reset and by
// silence, FIN, NULL and Xmas probes by their flags, and full connections never reported.
#include "sensors/ProbeClassifier.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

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
        TcpSegment segment;
        segment.source = Address(sender);
        segment.destination = Address("127.0.0.1");
        segment.sourcePort = senderPort;
        segment.destinationPort = localPort;
        segment.flags = flags;
        segment.sequence = sequence;
        classifier.Feed(segment, now);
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
    ProbeFinding Probe(ProbeKind kind, std::uint16_t port = watched,
                       const std::string& sender = "192.0.2.7") {
        return ProbeFinding{kind, Address(sender), port, 1};
    }

    std::vector<ProbeFinding> found;
    ProbeClassifier classifier{[this](const ProbeFinding& probe) { found.push_back(probe); }};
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

TEST_F(ProbeClassifierTest, FinNullAndXmasProbesAreToldByTheirFlags) {
    const std::vector<std::pair<std::uint8_t, ProbeKind>> probes = {
        {fin, ProbeKind::Fin},
        {0, ProbeKind::Null},
        {fin | psh | urg, ProbeKind::Xmas},
        {0xc0 | fin, ProbeKind::Fin},  // ECN bits do not change the kind
    };
    for (const auto& [flags, kind] : probes) {
        found.clear();
        FromSender(flags);
        EXPECT_EQ(found, std::vector{Probe(kind)}) << int(flags);
    }
    found.clear();
    for (std::uint8_t flags : {std::uint8_t(psh), std::uint8_t(urg), std::uint8_t(fin | urg)}) {
        FromSender(flags);
    }
    EXPECT_TRUE(found.empty());
}

TEST_F(ProbeClassifierTest, AStealthSegmentInsideTheSendersConnectionIsNoProbe) {
    FromSender(syn);
    FromSender(ack);
    FromSender(fin);
    EXPECT_TRUE(found.empty());
    FromSender(fin, 50001);  // the same sender from another port has no connection
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::Fin)});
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
    FromSender(syn, 50000, otherWatched, "2001:db8::7");
    FromSender(rst, 50000, otherWatched, "2001:db8::7");
    EXPECT_EQ(found, std::vector{Probe(ProbeKind::HalfOpen, otherWatched, "2001:db8::7")});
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

}  // namespace
