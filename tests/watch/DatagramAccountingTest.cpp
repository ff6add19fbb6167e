// Every datagram that reaches a watched UDP port is accounted for in the log: reported as an
// attack, or counted among those discarded behind a reported one, or among those the system
// dropped when the receive buffer overflowed. And the listener asks for a buffer with room for
// a burst, saying so when the system grants less.
#include "watch/WatchFixture.h"

#include "net/DatagramSocket.h"

#include <sys/socket.h>

#include <fstream>
#include <regex>

namespace {

using namespace std::chrono_literals;

constexpr int burstBuffer = 4 * 1024 * 1024;
// Large enough that a burst of them overflows even the burst buffer; small enough to fit the
// handler's 1024-byte buffer, so every one is an ordinary datagram.
const std::string bulkyPayload(1000, 'b');

struct Tally {
    int reported = 0;
    int discarded = 0;
    int dropped = 0;
    int Total() const { return reported + discarded + dropped; }
};

class DatagramAccountingTest : public WatchFixture {
  protected:
    DatagramAccountingTest() {
        Assign(0, "udp");
        OpenPorts();
    }

    // What the log says about the datagrams that reached the port.
    Tally TallyOfLog() const {
        static const std::regex discarded(R"(^Discarded (\d+) further datagrams? on .*)");
        static const std::regex dropped(R"(^System dropped (\d+) datagrams? unread on .*)");
        Tally tally;
        std::smatch number;
        for (const std::string& message : Messages()) {
            if (message.rfind("UDP from address ", 0) == 0) {
                ++tally.reported;
            } else if (std::regex_match(message, number, discarded)) {
                tally.discarded += std::stoi(number[1]);
            } else if (std::regex_match(message, number, dropped)) {
                tally.dropped += std::stoi(number[1]);
            }
        }
        return tally;
    }

    // Sends the datagrams without letting the watch run, so they pile up in its socket.
    static int SendBurst(UdpAttacker& sender, std::uint16_t port, int count) {
        int sent = 0;
        for (int i = 0; i < count; ++i) {
            sent += sender.SendTo(port, bulkyPayload) ? 1 : 0;
        }
        return sent;
    }

    bool SocketEmptied() {
        return PumpUntil([&] { return Slot(0).server->GetSocket()->BytesAvailable() == 0; }, 20s);
    }

    int GrantedReceiveBuffer() {
        int granted = 0;
        socklen_t length = sizeof granted;
        getsockopt(Slot(0).server->GetSocket()->Handle(), SOL_SOCKET, SO_RCVBUF, &granted, &length);
        return granted;
    }
};

TEST_F(DatagramAccountingTest, ABurstThatOverflowsTheBufferIsFullyAccountedFor) {
    UdpAttacker sender;
    const int sent = SendBurst(sender, PortOf(0), 10000);
    ASSERT_EQ(sent, 10000);
    ASSERT_TRUE(PumpUntil([&] { return TallyOfLog().Total() >= sent; }, 20s))
        << TallyOfLog().Total() << " of " << sent;
    PumpFor(100ms);
    const Tally tally = TallyOfLog();
    EXPECT_EQ(tally.Total(), sent);
    EXPECT_EQ(tally.reported, watch.attackCount);
    EXPECT_GT(tally.discarded, 0);
    EXPECT_GT(tally.dropped, 0) << "the burst was meant to overflow the receive buffer";
}

TEST_F(DatagramAccountingTest, DropsBehindAnIgnoredSenderAreNeitherReportedNowNorLater) {
    Ignore({"127.0.0.9"});
    UdpAttacker ignored("127.0.0.9");
    ASSERT_EQ(SendBurst(ignored, PortOf(0), 10000), 10000);
    ASSERT_TRUE(SocketEmptied());
    PumpFor(50ms);
    EXPECT_TRUE(Messages().empty());
    UdpAttacker later("127.0.0.2");
    ASSERT_TRUE(later.SendTo(PortOf(0), "later"));
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == 1; }));
    PumpFor(50ms);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"UDP from address 127.0.0.2 remote port " +
                                                        std::to_string(later.LocalPort()) +
                                                        " on local port " + PortText(0),
                                                    "Data: later"}));
}

TEST_F(DatagramAccountingTest, ADisabledPortSaysNothingOfWhatItDrops) {
    Slot(0).disable = true;
    Slot(0).disablesecs = 30;
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(0), "first"));
    ASSERT_TRUE(WaitForMessage("Port " + PortText(0) + " disabled for 30 seconds."));
    const std::size_t linesBefore = Messages().size();
    ASSERT_EQ(SendBurst(sender, PortOf(0), 10000), 10000);
    ASSERT_TRUE(SocketEmptied());
    PumpFor(50ms);
    EXPECT_EQ(Messages().size(), linesBefore);
    EXPECT_EQ(watch.attackCount, 1);
}

TEST_F(DatagramAccountingTest, TheBufferHasRoomForABurstOrTheLogSaysHowMuchItHas) {
    watch.Listeners().ReopenPort(0);
    const int granted = GrantedReceiveBuffer();
    const std::string reopened = "Port " + PortText(0) + " re-enabled.";
    if (granted >= burstBuffer) {
        EXPECT_EQ(Messages(), std::vector<std::string>{reopened});
    } else {
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{"Receive buffer of port " + PortText(0) + " udp is " +
                                                std::to_string(granted) +
                                                " bytes, less than the 4194304 asked for; "
                                                "net.core.rmem_max limits it",
                                            reopened}));
    }
    // Linux grants twice what it allows; without privilege it allows up to net.core.rmem_max.
    int systemLimit = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> systemLimit;
    EXPECT_GE(granted, std::min(burstBuffer, 2 * systemLimit));
}

}  // namespace
