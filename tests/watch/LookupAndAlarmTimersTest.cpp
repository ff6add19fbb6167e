// The progress and alarm timers by their tick handlers: the impatient status texts with a beep
// per tick, the tray icon's flashing, and flashing started by an attack without disturbing a
// flash already running.
#include "watch/WatchFixture.h"

namespace {

using TrayImage = WatchView::TrayImage;

class LookupAndAlarmTimersTest : public WatchFixture {};

// Each DNSLookupTimer call shows the next text, beeps once and adds 10 seconds, so eight ticks
// make 80 seconds. The last two texts are the same, so the text stops changing after the seventh
// tick.
TEST_F(LookupAndAlarmTimersTest, EveryLookupTickBeepsAndGrowsMoreImpatient) {
    const std::vector<std::string> texts = {"Still looking up hostname.",
                                            "Still looking up hostname!",
                                            "This is rediculous!",
                                            "It must be spoofed.",
                                            "lalala",
                                            "ZZZzzzzz",
                                            "They probably got away by now...",
                                            "They probably got away by now..."};
    for (std::size_t tick = 0; tick < texts.size(); ++tick) {
        watch.DNSLookupTimer();
        EXPECT_EQ(view.Status(), texts[tick]) << "tick " << tick + 1;
        EXPECT_EQ(view.beeps, static_cast<int>(tick + 1));
        EXPECT_EQ(watch.lookupSeconds, static_cast<int>(tick + 1) * 10);
    }
}

// The flash starts from the icon, so the first tick shows the blank image and the ticks alternate
// after that; after three ticks the blank image is shown.
TEST_F(LookupAndAlarmTimersTest, TheAlarmSwitchesBetweenTheIconAndTheBlankImage) {
    watch.AlarmTimer();
    watch.AlarmTimer();
    watch.AlarmTimer();
    EXPECT_EQ(view.trayImages, (std::vector<TrayImage>{TrayImage::Blank, TrayImage::ApplicationIcon,
                                                       TrayImage::Blank}));
    EXPECT_TRUE(watch.blankShown);
}

TEST_F(LookupAndAlarmTimersTest, FlashingStoppedOnTheBlankImageStartsAgainWithTheIcon) {
    watch.AlarmTimer();
    watch.Alarm.stop();  // a click on the tray icon
    // Stopping the timer leaves blankShown true, so the next tick shows the icon again and clears
    // the flag.
    watch.AlarmTimer();
    EXPECT_EQ(view.trayImages.back(), TrayImage::ApplicationIcon);
    EXPECT_FALSE(watch.blankShown);
}

TEST_F(LookupAndAlarmTimersTest, AnAttackStartsFlashingAndLeavesARunningFlashAlone) {
    Assign(0, "tcp").flashicon = true;
    OpenPorts();
    EXPECT_FALSE(watch.Alarm.isActive());
    TcpAttacker first(PortOf(0));
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == 1; }));
    ASSERT_TRUE(watch.Alarm.isActive());
    EXPECT_EQ(watch.Alarm.interval(), 1000);
    // A restarted timer would get a new id, so an unchanged id shows that the second attack left
    // the running flash alone.
    const int runningTimer = watch.Alarm.timerId();
    TcpAttacker second(PortOf(0));
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == 2; }));
    EXPECT_EQ(watch.Alarm.timerId(), runningTimer) << "the flash must not be restarted";
}

// Intervals are in milliseconds: 50 s reset, 1 s countdown, 1 s flash, 10 s lookup, and each timer
// repeats.
TEST_F(LookupAndAlarmTimersTest, EachTimerTicksAtItsOwnIntervalAndKeepsTicking) {
    struct Case {
        const char* name;
        const QTimer& timer;
        int intervalMs;
    } cases[] = {
        {"ServerReset", watch.Listeners().ServerReset(), 50000},
        {"PDisable", watch.Listeners().PDisable(), 1000},
        {"Alarm", watch.Alarm, 1000},
        {"DNSLookup", watch.DNSLookup, 10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.timer.interval(), c.intervalMs) << c.name;
        EXPECT_FALSE(c.timer.isSingleShot()) << c.name;
    }
}

}  // namespace
