// Bursts from many senders with quick look-ups: lines, counts and chat commands come in the
// order the attacks arrived, across senders, as when each attack waited for its look-up.
#include "watch/RecordingSink.h"
#include "watch/WatchFixture.h"

#include <poll.h>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int senderCount = 8;  // more than the look-ups that run at once

std::string SenderAddress(int i) {
    return "127.0.0." + std::to_string(10 + i);
}

class ArrivalOrderTest : public WatchFixture {
  protected:
    ArrivalOrderTest() {
        // However slow the machine, these look-ups count as quick.
        watch.Waiting().SetQuickLookup(1min);
        watch.SetEventSink(outputs);
    }

    // The senders of the events handed to the outputs (events file, history, ...), in order.
    std::vector<std::string> OutputSenders() const {
        std::vector<std::string> senders;
        for (const WatchEvent& event : outputs.events) {
            senders.push_back(event.senderAddress);
        }
        return senders;
    }

    std::vector<std::string> AllSenders() const {
        std::vector<std::string> senders;
        for (int i = 0; i < senderCount; ++i) {
            senders.push_back(SenderAddress(i));
        }
        return senders;
    }

    RecordingSink outputs;

    // The counts, lines and commands of the view's events, in the order they came.
    std::vector<std::string> CountsLinesAndCommands() const {
        std::vector<std::string> shown;
        for (const std::string& event : view.events) {
            if (event.starts_with("count ") || event.starts_with("log ") ||
                event.starts_with("command ")) {
                shown.push_back(event);
            }
        }
        return shown;
    }
};

TEST_F(ArrivalOrderTest, ABurstOfConnectionsFromManySendersIsToldInArrivalOrder) {
    Assign(0, "tcp").configuration.ddelink = true;
    OpenPorts();
    outputs.events.clear();
    std::vector<std::unique_ptr<TcpAttacker>> attackers;
    for (int i = 0; i < senderCount; ++i) {
        attackers.push_back(std::make_unique<TcpAttacker>(PortOf(0), SenderAddress(i)));
        ASSERT_TRUE(attackers.back()->Connected());
    }
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == senderCount; }));
    std::vector<std::string> expected;
    for (int i = 0; i < senderCount; ++i) {
        const std::string sender = SenderAddress(i);
        expected.push_back("count " + std::to_string(i + 1));
        expected.push_back("log Connection: " + sender + " on port " + PortText(0) + " tcp");
        expected.push_back("command /nuke 0 " + sender + " " + PortText(0) + " tcp");
    }
    EXPECT_EQ(CountsLinesAndCommands(), expected);
    EXPECT_EQ(OutputSenders(), AllSenders());
}

TEST_F(ArrivalOrderTest, ABurstOfDatagramsFromManySendersIsToldInArrivalOrder) {
    Assign(0, "udp").configuration.ddelink = true;
    OpenPorts();
    // Look-ups still quick, but under way when the next datagram comes.
    resolver->SetDelay(20ms);
    const int receiver = Slot(0).server->GetSocket()->Handle();
    std::vector<std::unique_ptr<UdpAttacker>> senders;
    for (int i = 0; i < senderCount; ++i) {
        senders.push_back(std::make_unique<UdpAttacker>(SenderAddress(i)));
        ASSERT_TRUE(senders.back()->SendTo(PortOf(0), "from " + std::to_string(i)));
        // Each datagram is read on its own, not drained behind the one before.
        ASSERT_TRUE(PumpUntil([&] {
            pollfd readable{receiver, POLLIN, 0};
            return poll(&readable, 1, 0) == 0;
        }));
    }
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == senderCount; }));
    std::vector<std::string> expected;
    for (int i = 0; i < senderCount; ++i) {
        const std::string sender = SenderAddress(i);
        expected.push_back("count " + std::to_string(i + 1));
        expected.push_back("log UDP from address " + sender + " remote port " +
                           std::to_string(senders[i]->LocalPort()) + " on local port " +
                           PortText(0));
        expected.push_back("command /nuke 0 " + sender + " " + PortText(0) + " udp");
        expected.push_back("log Data: from " + std::to_string(i));
    }
    EXPECT_EQ(CountsLinesAndCommands(), expected);
}

}  // namespace
