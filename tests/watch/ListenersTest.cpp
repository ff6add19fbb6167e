// Listener management with real sockets on loopback: opening and closing all listeners, ports
// that cannot open and why, the on/off switch and its warning, re-opening, the countdowns of
// disabled ports and held connections, and the listener half of the options dialog's result.
#include "watch/WatchFixture.h"

#include "net/StreamSocket.h"

#include <fstream>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Fixture for listener tests; every check uses real loopback sockets and runs the event loop in
// order to see what the watch did.
class ListenersTest : public WatchFixture {
  protected:
    // Connects, waits for the watch to take the connection, and tells whether it was counted.
    bool AttackIsCounted(int slot) {
        // Compared against the count taken before connecting, so attacks counted earlier in the
        // same test cannot make this pass.
        const int before = watch.attackCount;
        TcpAttacker attacker(PortOf(slot));
        // A refused connection returns false at once, without waiting out the two seconds.
        if (!attacker.Connected()) {
            return false;
        }
        return PumpUntil([&] { return watch.attackCount > before; }, 2s);
    }

    // Slot 0, set to shut on an attack, shut with a second left; watching is switched off and
    // then that second passes.
    PortSlot& ReenabledWhileWatchingWasOff(const std::string& protocol) {
        PortSlot& slot = Assign(0, protocol);
        slot.configuration.disable = true;
        OpenPorts();
        slot.disabled = true;
        slot.disableSecondsLeft = 1;
        // Switching off logs "Shutdown port" for the slot, which callers see before the re-enable
        // line; the tick then reopens the port even though watching is off.
        watch.Listeners().PortSnifferClick(false);
        TickPDisable();
        return slot;
    }
};

// Said after opening when ports are assigned and none of them opened.
const std::string noPortWatched =
    "No port is watched: join the group zembrik (sudo adduser $USER zembrik, then log in again) "
    "or choose ports from 1024 up in Options.";

// Slots 3 and 7 leave gaps, so the test shows that only assigned slots open and that they open in
// slot index order. Slot 3 starts inactive with changed set, to show that opening marks it active
// and clears changed.
TEST_F(ListenersTest, OpenAllPortsOpensEveryAssignedSlotInSlotOrder) {
    Assign(3, "tcp");
    Assign(7, "udp");
    Slot(3).configuration.changed = true;
    Slot(3).active = false;
    watch.Listeners().OpenAllPorts();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ready using port " + PortText(3) + " tcp",
                                                    "Ready using port " + PortText(7) + " udp"}));
    EXPECT_TRUE(Slot(3).active);
    EXPECT_FALSE(Slot(3).configuration.changed);
    // The switch is recorded as set off and then on while OpenAllPorts runs.
    EXPECT_EQ(view.switchStates, (std::vector<bool>{false, true}));
    // A UDP port is listed with a "/udp" suffix; a TCP port is listed by its number alone.
    EXPECT_EQ(view.watchedPorts, (std::vector<std::string>{PortText(3), PortText(7) + "/udp"}));
    EXPECT_TRUE(AttackIsCounted(3));
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(7), "x"));
    EXPECT_TRUE(WaitForMessage("Data: x"));
    // Switching off empties the list of watched ports.
    watch.Listeners().PortSnifferClick(false);
    EXPECT_EQ(view.watchedPorts, std::vector<std::string>{});
}

// With no slot assigned, the note is logged by OpenAllPorts and again when the switch goes on, but
// not when it goes off.
TEST_F(ListenersTest, AnEmptyPortListSaysSoAtStartAndOnEverySwitchOn) {
    watch.Listeners().OpenAllPorts();
    watch.Listeners().PortSnifferClick(false);
    watch.Listeners().PortSnifferClick(true);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"No ports have been configured.",
                                                    "No ports have been configured."}));
}

TEST_F(ListenersTest, APortInUseIsReportedWithItsCauseAndTheOthersStillOpen) {
    Assign(0, "tcp");
    Assign(1, "tcp");
    TBasicServerSocket otherProgram;  // on both families: the port is not watched at all
    otherProgram.SetPort(PortText(0));
    otherProgram.SetListenOnIpv6(true);
    otherProgram.Listen(TStreamSocket::Class());
    // The failed slot gives two lines, the notice and its cause, and the slot after it still opens
    // and counts attacks.
    watch.Listeners().OpenAllPorts();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Port " + PortText(0) + " is already in use.",
                              "Cause: Error 10048 (Address already in use) Binding Socket",
                              "Ready using port " + PortText(1) + " tcp"}));
    EXPECT_EQ(view.watchedPorts, std::vector<std::string>{PortText(1)});
    EXPECT_TRUE(AttackIsCounted(1));
}

// Drops the effective user id for its lifetime when the test runs as root, so binding a port
// below 1024 meets the same refusal as for an ordinary user.
class WithoutPrivilege {
  public:
    // wasRoot remembers whether the id was dropped, so the destructor gives root back only in that
    // case.
    WithoutPrivilege() : wasRoot(geteuid() == 0) {
        if (wasRoot) {
            EXPECT_EQ(seteuid(nobody), 0);
        }
    }
    ~WithoutPrivilege() {
        if (wasRoot) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
    WithoutPrivilege(const WithoutPrivilege&) = delete;
    WithoutPrivilege& operator=(const WithoutPrivilege&) = delete;

  private:
    static constexpr uid_t nobody = 65534;
    bool wasRoot;
};

// Reads the lowest port an ordinary user may bind. If the file cannot be opened, the failed
// extraction leaves port at 1024.
int FirstUnprivilegedPort() {
    std::ifstream sysctl("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int port = 1024;
    sysctl >> port;
    return port;
}

TEST_F(ListenersTest, APrivilegedPortSaysWhatItNeeds) {
    // When an ordinary user may bind port 139, no refusal can be produced, so the test is skipped.
    if (FirstUnprivilegedPort() <= 139) {
        GTEST_SKIP() << "every user may bind port 139 here";
    }
    Slot(0).configuration.port = "139";
    Slot(1).configuration.port = "19";
    Slot(1).configuration.protocol = "udp";
    {
        // The block limits the dropped id to OpenAllPorts; the id is restored before the messages
        // are checked.
        WithoutPrivilege unprivileged;
        watch.Listeners().OpenAllPorts();
    }
    const std::string cause =
        "Cause: Error 10013 (Permission denied) Binding Socket; ports below 1024 need root, the "
        "CAP_NET_BIND_SERVICE capability or membership of the group zembrik; or choose ports from "
        "1024 up in Options";
    // Both ports below 1024 fail with the same permission cause, and because no assigned port
    // opened, the closing line about no watched port follows.
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Port 139 is already in use.", cause,
                                        "Port 19 is already in use.", cause, noPortWatched}));
}

// Only a plain decimal port text can ever be matched to its attacks, so no other text may open
// a listener that would count attacks and report none of them.
TEST_F(ListenersTest, APortTextThatIsNoPlainPortNumberOpensNothingAndSaysWhy) {
    // A free port is chosen so that a listener opened by mistake on its number would accept the
    // connection checked below. The texts cover a leading zero, a leading or trailing space,
    // letters, a number above 65535 and an empty text.
    const std::uint16_t port = FreeLoopbackPort();
    const std::string number = std::to_string(port);
    for (const std::string& text : {"0" + number, " " + number, number + " ", std::string("abc"),
                                    std::string("70000"), std::string("")}) {
        SCOPED_TRACE("port text \"" + text + "\"");
        view.logLines.clear();
        Slot(0).configuration.port = text;
        watch.Listeners().OpenAllPorts();
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  "Port " + text + " is already in use.",
                                  "Cause: \"" + text +
                                      "\" is not a port number from 1 to 65535 written plainly",
                                  noPortWatched}));
        // This connection would succeed if any of the texts had opened a listener on the number.
        EXPECT_FALSE(TcpAttacker(port).Connected());
        EXPECT_EQ(watch.attackCount, 0);
    }
}

// Slot 2 has the text "abc" and never opens, yet it is still logged when closing, because logging
// covers every assigned slot.
TEST_F(ListenersTest, CloseAllPortsLogsEveryAssignedSlotAndClosesItsConnections) {
    Assign(0, "tcp");
    Assign(1, "udp");
    Slot(2).configuration.port = "abc";  // assigned although it never opened
    OpenPorts();
    TcpAttacker held(PortOf(0));
    // Waits until slot 0 holds the connection, so closing has a held connection to drop.
    ASSERT_TRUE(PumpUntil([&] { return Slot(0).holding; }));
    view.logLines.clear();
    watch.Listeners().CloseAllPorts();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Shutdown port " + PortText(0) + " tcp",
                                                    "Shutdown port " + PortText(1) + " udp",
                                                    "Shutdown port abc tcp"}));
    EXPECT_FALSE(Slot(0).active);
    EXPECT_FALSE(Slot(1).active);
    EXPECT_TRUE(Slot(0).holding) << "closing leaves the countdowns as they are";
    EXPECT_TRUE(ServerCloses(held));
    EXPECT_FALSE(TcpAttacker(PortOf(0)).Connected());
    EXPECT_EQ(view.switchStates, (std::vector<bool>{false, true}));
}

// Each click flips the switch and logs the matching ready or shutdown line. The warning and its
// single beep come only with the tenth click. Starting from true, the odd clicks switch off, so
// after ten clicks watching is on and attacks are counted again.
TEST_F(ListenersTest, TheSwitchOpensAndClosesAndTheTenthClickAsksIfYouAreBreakingIt) {
    Assign(0, "tcp");
    OpenPorts();
    bool checked = true;
    for (int click = 1; click <= 10; ++click) {
        checked = !checked;
        watch.Listeners().PortSnifferClick(checked);
        EXPECT_EQ(view.Messages().back(),
                  (checked ? "Ready using port " : "Shutdown port ") + PortText(0) + " tcp");
        EXPECT_EQ(view.warnings.size(), click < 10 ? 0u : 1u) << "click " << click;
    }
    EXPECT_EQ(view.warnings, std::vector<std::string>{"Are you trying to break it?"});
    EXPECT_EQ(view.beeps, 1);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(AttackIsCounted(0));
}

// Nine clicks is one short of the warning; after the reset tick the count starts again at zero, so
// the next click warns nothing and does not beep.
TEST_F(ListenersTest, TheServerResetTickStartsTheClickCountAgain) {
    for (int click = 0; click < 9; ++click) {
        watch.Listeners().PortSnifferClick(click % 2 == 0);
    }
    watch.Listeners().ServerResetTimer();
    EXPECT_EQ(watch.Listeners().SwitchClicks(), 0);
    watch.Listeners().PortSnifferClick(true);
    EXPECT_TRUE(view.warnings.empty());
    EXPECT_EQ(view.beeps, 0);
}

// The reset tick clears the seven clicks but leaves attackCount at 3.
TEST_F(ListenersTest, OnlyTheOnOffClickCounterIsClearedByTheResetTick) {
    for (int click = 0; click < 7; ++click) {
        watch.Listeners().PortSnifferClick(click % 2 == 0);
    }
    watch.attackCount = 3;
    ASSERT_EQ(watch.Listeners().SwitchClicks(), 7);
    watch.Listeners().ServerResetTimer();
    EXPECT_EQ(watch.Listeners().SwitchClicks(), 0);
    EXPECT_EQ(watch.attackCount, 3);
}

// The socket layer releases a listener that Listen replaces, so switching on a port that is
// open already opens it afresh instead of failing.
TEST_F(ListenersTest, SwitchingOnAnOpenPortAgainKeepsItListening) {
    Assign(0, "tcp");
    OpenPorts();
    watch.Listeners().PortSnifferClick(true);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ready using port " + PortText(0) + " tcp"});
    EXPECT_TRUE(AttackIsCounted(0));
}

// With disablesecs 3, an attack that sends data disables the port. Two ticks leave it disabled,
// the third reopens it and restores 16 connections, and attacks are counted again.
TEST_F(ListenersTest, ADisabledPortRefusesConnectionsUntilItsCountdownReopensIt) {
    PortSlot& slot = Assign(0, "tcp");
    slot.configuration.disable = true;
    slot.configuration.disablesecs = 3;
    OpenPorts();
    {
        // The attacker is destroyed at the end of the block, so its connection is closed before
        // the disabled state is checked.
        TcpAttacker attacker(PortOf(0));
        ASSERT_TRUE(attacker.Send("x"));
        ASSERT_TRUE(WaitForMessage("Port " + PortText(0) + " disabled for 3 seconds."));
    }
    EXPECT_TRUE(slot.disabled);
    // While the port is disabled, a new connection is not counted.
    EXPECT_FALSE(AttackIsCounted(0));
    TickPDisable(2);
    EXPECT_TRUE(slot.disabled);
    view.logLines.clear();
    TickPDisable();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Port " + PortText(0) + " re-enabled."});
    EXPECT_FALSE(slot.disabled);
    EXPECT_EQ(slot.server->MaxConnections(), 16);
    EXPECT_TRUE(AttackIsCounted(0));
}

// Without its disable option, the countdown reaching zero does not reopen the port, even after
// five ticks; once a scan lockdown has been noted, the next tick reopens it.
TEST_F(ListenersTest, ADisabledPortWithoutItsDisableOptionWaitsUntilAScanWasSeen) {
    PortSlot& slot = Assign(0, "tcp");
    OpenPorts();
    slot.disabled = true;
    slot.disableSecondsLeft = 1;
    TickPDisable(5);
    EXPECT_TRUE(slot.disabled);
    EXPECT_TRUE(Messages().empty());
    watch.Listeners().NoteScanLockdown();
    TickPDisable();
    EXPECT_FALSE(slot.disabled);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Port " + PortText(0) + " re-enabled."});
}

TEST_F(ListenersTest, ADisabledPortReopensAlthoughWatchingWasSwitchedOff) {
    ReenabledWhileWatchingWasOff("tcp");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Shutdown port " + PortText(0) + " tcp",
                                                    "Port " + PortText(0) + " re-enabled."}));
    EXPECT_TRUE(AttackIsCounted(0));
}

// Switching watching on over a port its countdown re-opened while watching was off opens it
// afresh and says it is ready, as for any port: it listens, so "already in use" would be false.
TEST_F(ListenersTest, SwitchingOnOverAPortReenabledWhileOffSaysItIsReady) {
    for (const std::string protocol : {"tcp", "udp"}) {
        SCOPED_TRACE(protocol);
        PortSlot& slot = ReenabledWhileWatchingWasOff(protocol);
        view.logLines.clear();
        watch.Listeners().PortSnifferClick(true);
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"Ready using port " + PortText(0) + " " + protocol});
        EXPECT_TRUE(slot.active);
        const int before = watch.attackCount;
        if (protocol == "tcp") {
            TcpAttacker attacker(PortOf(0));
            ASSERT_TRUE(attacker.Connected());
            ASSERT_TRUE(PumpUntil([&] { return watch.attackCount > before; }));
        } else {
            UdpAttacker sender;
            ASSERT_TRUE(sender.SendTo(PortOf(0), "x"));
            ASSERT_TRUE(PumpUntil([&] { return watch.attackCount > before; }));
        }
        PumpFor(50ms);
        EXPECT_EQ(watch.attackCount, before + 1) << "one listener, one attack";
        watch.Listeners().PortSnifferClick(false);
        view.logLines.clear();
    }
}

// When another socket takes the port during the countdown, the tick logs "Could not re-enable"
// with its cause and clears disabled. Three more ticks log nothing, because the slot neither
// listens nor counts down.
TEST_F(ListenersTest, APortTakenWhileDisabledCannotBeReenabledAndSaysWhy) {
    PortSlot& slot = Assign(0, "tcp");
    slot.configuration.disable = true;
    OpenPorts();
    slot.disabled = true;
    slot.disableSecondsLeft = 1;
    slot.server->Close();
    TBasicServerSocket otherProgram;  // on both families: the port is not watched at all
    otherProgram.SetPort(PortText(0));
    otherProgram.SetListenOnIpv6(true);
    otherProgram.Listen(TStreamSocket::Class());
    TickPDisable();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Could not re-enable port " + PortText(0),
                              "Cause: Error 10048 (Address already in use) Binding Socket"}));
    EXPECT_FALSE(slot.disabled);
    TickPDisable(3);
    EXPECT_EQ(Messages().size(), 2u) << "a failed port is neither listening nor counting down";
}

// Both slots hold their connection. Nine ticks change nothing, and the tenth drops both holds,
// logging one timeout line per slot in slot order.
TEST_F(ListenersTest, AHeldConnectionTimesOutOnTheTenthTick) {
    PortSlot& slot = Assign(0, "tcp");
    Assign(1, "tcp");
    OpenPorts();
    TcpAttacker held(PortOf(0));
    TcpAttacker other(PortOf(1));
    // Both connections are counted before any tick, so both holds start from the same tick count.
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == 2; }));
    view.logLines.clear();
    TickPDisable(9);
    EXPECT_TRUE(slot.holding);
    EXPECT_TRUE(Messages().empty());
    TickPDisable();
    EXPECT_FALSE(slot.holding);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Connection on port " + PortText(0) + " timed out.",
                                        "Connection on port " + PortText(1) + " timed out."}));
    EXPECT_TRUE(ServerCloses(held));
    EXPECT_TRUE(ServerCloses(other));
}

// Intervals are in milliseconds: the reset timer fires every 50 seconds and the countdown timer
// every second, and both repeat.
TEST_F(ListenersTest, TheTimersTickAtTheirOwnIntervalsAndKeepTicking) {
    EXPECT_EQ(watch.Listeners().ServerReset().interval(), 50000);
    EXPECT_FALSE(watch.Listeners().ServerReset().isSingleShot());
    EXPECT_EQ(watch.Listeners().PDisable().interval(), 1000);
    EXPECT_FALSE(watch.Listeners().PDisable().isSingleShot());
}

TEST_F(ListenersTest, TheTickRunsAgainOneIntervalAfterItEnded) {
    // Calling the tick handler directly leaves the timer active at 1000 ms, so ticking goes on
    // after it.
    watch.Listeners().PDisableTimer();
    EXPECT_TRUE(watch.Listeners().PDisable().isActive());
    EXPECT_EQ(watch.Listeners().PDisable().interval(), 1000);
}

// Applying a configuration shuts a changed slot's listener only when it is open, before the slot
// takes its new port, so the line names the port that was watched.
TEST_F(ListenersTest, AChangedSlotsOpenListenerIsShutWithItsHold) {
    PortSlot& open = Assign(0, "tcp");
    Assign(1, "udp");
    OpenPorts();
    TcpAttacker held(PortOf(0));
    ASSERT_TRUE(PumpUntil([&] { return open.holding; }));
    view.logLines.clear();
    // Slot 2 is unassigned, so nothing is logged for it.
    watch.Listeners().ShutChangedPort(0);
    watch.Listeners().ShutChangedPort(2);  // unassigned
    EXPECT_EQ(Messages(), std::vector<std::string>{"Shutdown port " + PortText(0) + " tcp"});
    // Shutting a changed slot also ends its hold and closes the held connection.
    EXPECT_FALSE(open.holding);
    EXPECT_TRUE(ServerCloses(held));
    EXPECT_FALSE(TcpAttacker(PortOf(0)).Connected());
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(1), "x"));
    EXPECT_TRUE(WaitForMessage("Data: x")) << "an unchanged slot keeps listening";
}

// A slot already shut by the switch is not shut again, so no second shutdown line appears.
TEST_F(ListenersTest, AChangedSlotSwitchedOffIsNotShutAgain) {
    Assign(0, "tcp");
    OpenPorts();
    watch.Listeners().PortSnifferClick(false);
    view.logLines.clear();
    watch.Listeners().ShutChangedPort(0);
    EXPECT_TRUE(Messages().empty());
}

// OpenChangedPorts opens a changed assigned slot and clears its changed flag. It releases a
// changed unassigned slot, clearing disabled and holding and bringing its connection limit from 0
// back to 16. It leaves an unchanged slot closed.
TEST_F(ListenersTest, ChangedSlotsOpenAndSlotsMadeUnassignedAreReleased) {
    PortSlot& opened = Assign(0, "tcp");
    opened.configuration.changed = true;
    PortSlot& released = Slot(1);
    released.configuration.changed = true;
    released.disabled = true;
    released.holding = true;
    released.server->SetMaxConnections(0);
    Assign(2, "tcp");  // assigned, but not changed
    watch.Listeners().OpenChangedPorts();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ready using port " + PortText(0) + " tcp"});
    EXPECT_FALSE(opened.configuration.changed);
    EXPECT_FALSE(released.configuration.changed);
    EXPECT_FALSE(released.disabled);
    EXPECT_FALSE(released.holding);
    EXPECT_EQ(released.server->MaxConnections(), 16);
    EXPECT_TRUE(AttackIsCounted(0));
    EXPECT_FALSE(TcpAttacker(PortOf(2)).Connected()) << "an unchanged slot is not opened";
}

// With defdisable off, the general change re-enables each disabled port, logs it and lets it count
// attacks again.
TEST_F(ListenersTest, AGeneralChangeWithoutDefaultDisableReenablesEveryDisabledPort) {
    Assign(0, "tcp");
    Assign(1, "tcp");
    OpenPorts();
    Slot(0).disabled = true;
    Slot(0).server->SetMaxConnections(0);
    watch.tables.settings.defdisable = false;
    watch.Listeners().ApplyDefaultDisable();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Port " + PortText(0) + " re-enabled."});
    EXPECT_FALSE(Slot(0).disabled);
    EXPECT_TRUE(AttackIsCounted(0));
}

// With defdisable on, the countdown restarts at defdisablesecs, so 5 seconds left becomes 45.
TEST_F(ListenersTest, AGeneralChangeWithDefaultDisableRestartsEveryCountdown) {
    Assign(0, "tcp");
    OpenPorts();
    Slot(0).disabled = true;
    Slot(0).disableSecondsLeft = 5;
    watch.tables.settings.defdisable = true;
    watch.tables.settings.defdisablesecs = 45;
    watch.Listeners().ApplyDefaultDisable();
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Port " + PortText(0) + " is now disabled for 45 seconds."});
    EXPECT_TRUE(Slot(0).disabled);
    EXPECT_EQ(Slot(0).disableSecondsLeft, 45);
}

// Every slot server uses the system backlog SOMAXCONN, allows 16 connections, needs no reverse DNS
// and is active from the start, while the lookup server keeps its backlog of 5.
TEST_F(ListenersTest, SlotServersListenWithTheSystemsBacklogAndRefuseBeyondSixteen) {
    for (const PortSlot& slot : watch.tables.slots) {
        EXPECT_EQ(slot.server->QueueLength(), SOMAXCONN);
        EXPECT_EQ(slot.server->MaxConnections(), 16);
        EXPECT_FALSE(slot.server->AllowOnlyIfReverseDNS());
        EXPECT_TRUE(slot.active);
    }
    EXPECT_EQ(watch.Listeners().LookupServer()->QueueLength(), 5)
        << "the component's own default stays";
}

}  // namespace
