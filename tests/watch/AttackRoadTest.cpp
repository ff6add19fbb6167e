// The attack road as one table: each kind of attack {connection, a connection's data, datagram,
// probe, connection beyond the limit} against each judgement {ignored by a fragment, ignored by
// a range, port disabled, scan suspected, plain}. Every cell sends a real attack on loopback (a
// probe as the packet watcher posts it) to a slot with every reaction but disabling, and checks
// the lines, the count, the events a recording sink got and the window's reactions in their
// order.
#include "watch/RecordingSink.h"
#include "watch/WatchFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

enum class Kind { Connection, Data, Datagram, Probe, LimitClosed };
enum class Judgement { IgnoredByFragment, IgnoredByRange, PortDisabled, ScanSuspected, Plain };

// What one cell expects; "{P}" stands for the attacked port, "{S}" for the sender's port.
struct Outcome {
    std::vector<std::string> lines;
    int counted = 0;
    std::vector<EventKind> events;
    // The attack event's reactions, when the cell has an attack event.
    std::string reactions;
    // The window's record (RecordingView::events): count, lines, box, command, clipboard, sound.
    std::vector<std::string> window;
    // The slot holds the attack like a silent connection afterwards.
    bool holds = false;
};

const Outcome nothing{};

// The attack that revealed a scan has no line, but it was counted: the outputs record it first.
Outcome Lockdown(EventKind revealing) {
    return {.lines = {"Possible PortScan Detected.", "Closing all open ports for 120 seconds."},
            .counted = 1,
            .events = {revealing, EventKind::Scan, EventKind::Lockdown},
            .reactions = "",
            .window = {"count 1", "log Possible PortScan Detected.",
                       "log Closing all open ports for 120 seconds."}};
}

const std::string allReactions = "copy,sound,flash,chat";

Outcome ConnectionOutcome(const std::string& line, bool holds) {
    return {
        .lines = {line},
        .counted = 1,
        .events = {EventKind::Connection},
        .reactions = allReactions,
        .window = {"count 1", "log " + line, "last 127.0.0.1", "command /nuke 0 127.0.0.1 {P} tcp",
                   "clipboard 127.0.0.1", "sound alarm.wav"},
        .holds = holds};
}

const Outcome connection = ConnectionOutcome("Connection: 127.0.0.1 on port {P} tcp", true);
// Closed as soon as it was seen, so it holds nothing.
const Outcome limitClosed = ConnectionOutcome(
    "Connection: 127.0.0.1 on port {P} tcp (connection limit reached, closed)", false);

// A connection's first read: its data and its disconnect line, never counted, never answered.
const Outcome data{.lines = {"Data: hello", "Disconnect: 127.0.0.1 on port {P} tcp"},
                   .events = {EventKind::Data, EventKind::Disconnect},
                   .reactions = "",
                   .window = {"log Data: hello", "log Disconnect: 127.0.0.1 on port {P} tcp"}};

// A datagram shows its sender before its line, and sounds after its data line.
const Outcome datagram{
    .lines = {"UDP from address 127.0.0.1 remote port {S} on local port {P}", "Data: hello"},
    .counted = 1,
    .events = {EventKind::Datagram, EventKind::Data},
    .reactions = allReactions,
    .window = {"count 1", "last 127.0.0.1", "clipboard 127.0.0.1",
               "log UDP from address 127.0.0.1 remote port {S} on local port {P}",
               "command /nuke 0 127.0.0.1 {P} udp", "log Data: hello", "sound alarm.wav"}};

const Outcome probe{
    .lines = {"Half-open scan: 127.0.0.1 on port {P} tcp"},
    .counted = 1,
    .events = {EventKind::Probe},
    .reactions = allReactions,
    .window = {"count 1", "log Half-open scan: 127.0.0.1 on port {P} tcp", "last 127.0.0.1",
               "command /nuke 0 127.0.0.1 {P} tcp", "clipboard 127.0.0.1", "sound alarm.wav"}};
// A probe only claims its sender: it holds no port for the scan guard.

struct Cell {
    Kind kind;
    Judgement judgement;
    Outcome expected;
};

const Cell cells[] = {
    {Kind::Connection, Judgement::IgnoredByFragment, nothing},
    {Kind::Connection, Judgement::IgnoredByRange, nothing},
    {Kind::Connection, Judgement::PortDisabled, nothing},
    {Kind::Connection, Judgement::ScanSuspected, Lockdown(EventKind::Connection)},
    {Kind::Connection, Judgement::Plain, connection},
    // The data of a connection that was reported: judged on its own, never asked the scan guard.
    {Kind::Data, Judgement::IgnoredByFragment, nothing},
    {Kind::Data, Judgement::IgnoredByRange, nothing},
    {Kind::Data, Judgement::PortDisabled, nothing},
    {Kind::Data, Judgement::ScanSuspected, data},
    {Kind::Data, Judgement::Plain, data},
    {Kind::Datagram, Judgement::IgnoredByFragment, nothing},
    {Kind::Datagram, Judgement::IgnoredByRange, nothing},
    {Kind::Datagram, Judgement::PortDisabled, nothing},
    {Kind::Datagram, Judgement::ScanSuspected, Lockdown(EventKind::Datagram)},
    {Kind::Datagram, Judgement::Plain, datagram},
    {Kind::Probe, Judgement::IgnoredByFragment, nothing},
    {Kind::Probe, Judgement::IgnoredByRange, nothing},
    {Kind::Probe, Judgement::PortDisabled, nothing},
    {Kind::Probe, Judgement::ScanSuspected, Lockdown(EventKind::Probe)},
    {Kind::Probe, Judgement::Plain, probe},
    {Kind::LimitClosed, Judgement::IgnoredByFragment, nothing},
    {Kind::LimitClosed, Judgement::IgnoredByRange, nothing},
    {Kind::LimitClosed, Judgement::PortDisabled, nothing},
    {Kind::LimitClosed, Judgement::ScanSuspected, Lockdown(EventKind::Connection)},
    {Kind::LimitClosed, Judgement::Plain, limitClosed},
};

std::string Filled(std::string text, const std::string& port, const std::string& senderPort) {
    for (const auto& [mark, value] : {std::pair{"{P}", port}, std::pair{"{S}", senderPort}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, 3, value);
        }
    }
    return text;
}

std::string Name(const testing::TestParamInfo<Cell>& info) {
    static const char* kinds[] = {"Connection", "Data", "Datagram", "Probe", "LimitClosed"};
    static const char* judgements[] = {"IgnoredByFragment", "IgnoredByRange", "PortDisabled",
                                       "ScanSuspected", "Plain"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) +
           judgements[static_cast<int>(info.param.judgement)];
}

class AttackRoadTest : public WatchFixture, public testing::WithParamInterface<Cell> {
  protected:
    AttackRoadTest() {
        const bool udp = GetParam().kind == Kind::Datagram;
        PortSlot& slot = Assign(0, udp ? "udp" : "tcp");
        slot.copyaddress = true;
        slot.playsound = true;
        slot.soundfile = "alarm.wav";
        slot.flashicon = true;
        slot.ddelink = true;
        // Two more ports, which hold silent connections when a scan is suspected.
        Assign(1, "tcp");
        Assign(2, "tcp");
        OpenPorts();
        watch.SetEventSink(sink);
    }

    void Judge(Judgement judgement) {
        switch (judgement) {
            case Judgement::IgnoredByFragment:
                Ignore({"127.0.0."});
                break;
            case Judgement::IgnoredByRange:
                Ignore({"127.0.0.0/8"});
                break;
            case Judgement::PortDisabled:
                Slot(0).disabled = true;
                break;
            case Judgement::ScanSuspected:
                watch.tables.settings.killportscan = true;
                Slot(1).holding = true;
                Slot(2).holding = true;
                break;
            case Judgement::Plain:
                break;
        }
    }

    // Sends the attack; returns the sender's port (0 where there is none).
    std::uint16_t SendAttack(Kind kind) {
        switch (kind) {
            case Kind::Connection:
                attacker = std::make_unique<TcpAttacker>(PortOf(0));
                return attacker->LocalPort();
            case Kind::LimitClosed:
                // Not disabled, so every connection is one beyond the limit.
                Slot(0).server->SetMaxConnections(0);
                attacker = std::make_unique<TcpAttacker>(PortOf(0));
                return attacker->LocalPort();
            case Kind::Data:
                EXPECT_TRUE(attacker->Send("hello"));
                return attacker->LocalPort();
            case Kind::Datagram: {
                UdpAttacker sender;
                EXPECT_TRUE(sender.SendTo(PortOf(0), "hello"));
                return sender.LocalPort();
            }
            case Kind::Probe:
                watch.ProbeSeen({.address = *zembrik::IpAddress::Parse("127.0.0.1"),
                                 .port = PortOf(0),
                                 .senderPort = 40000});
                return 40000;
        }
        return 0;
    }

    RecordingSink sink;
    std::unique_ptr<TcpAttacker> attacker;
};

TEST_P(AttackRoadTest, EachKindUnderEachJudgement) {
    const Cell& cell = GetParam();
    if (cell.kind == Kind::Data) {
        // The connection the data comes on, reported plainly before the judgement changes.
        SendAttack(Kind::Connection);
        ASSERT_TRUE(WaitForLines(1));
        watch.Flasher().Stop();
        view.events.clear();
        view.logLines.clear();
        sink.events.clear();
    }
    const int countBefore = watch.attackCount;
    Judge(cell.judgement);
    const std::string senderPort = std::to_string(SendAttack(cell.kind));
    const std::string port = PortText(0);
    const Outcome& expected = cell.expected;
    if (expected.lines.empty()) {
        PumpFor(150ms);
    } else {
        ASSERT_TRUE(WaitForLines(expected.lines.size()));
        PumpFor(20ms);  // nothing more comes
    }

    std::vector<std::string> lines;
    for (const std::string& line : expected.lines) {
        lines.push_back(Filled(line, port, senderPort));
    }
    EXPECT_EQ(Messages(), lines);
    EXPECT_EQ(watch.attackCount - countBefore, expected.counted);
    EXPECT_EQ(sink.Kinds(), expected.events);
    // Events without a line of their own come first; the others carry their line's text.
    const std::size_t unlined =
        sink.events.size() > lines.size() ? sink.events.size() - lines.size() : 0;
    for (std::size_t i = 0; i < sink.events.size(); ++i) {
        if (i >= unlined) {
            EXPECT_EQ(sink.events[i].text, lines[i - unlined]);
        }
        EXPECT_EQ(sink.events[i].attackCount, watch.attackCount);
    }
    if (!sink.events.empty() && IsAttack(sink.events.front().kind)) {
        EXPECT_EQ(sink.events.front().reactions, expected.reactions);
    }
    std::vector<std::string> window;
    for (const std::string& entry : expected.window) {
        window.push_back(Filled(entry, port, senderPort));
    }
    EXPECT_EQ(view.events, window);
    const bool answered = !expected.reactions.empty();
    EXPECT_EQ(watch.Flasher().Flashing(), answered)
        << "the tray icon flashes for an answered attack";
    EXPECT_EQ(Slot(0).holding, expected.holds);
    if (cell.kind != Kind::Data) {
        EXPECT_EQ(Slot(0).peerAddress.Str(), answered ? "127.0.0.1" : "")
            << "only a reported attack is recorded as the slot's peer";
    }
    if (cell.judgement == Judgement::ScanSuspected && expected.counted > 0) {
        EXPECT_TRUE(Slot(0).disabled && Slot(1).disabled && Slot(2).disabled);
    }
}

INSTANTIATE_TEST_SUITE_P(KindsAndJudgements, AttackRoadTest, testing::ValuesIn(cells), Name);

}  // namespace
