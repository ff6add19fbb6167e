// The flashing tray icon by its tick handler, stopped as a click on the icon stops it, and
// started by an attack without disturbing a flash already running.
#include "watch/TrayFlasher.h"
#include "watch/WatchFixture.h"

namespace {

using TrayImage = WatchView::TrayImage;

// view is declared before flasher, so it is built before the flasher that is given it and
// destroyed after it.
class TrayFlasherTest : public testing::Test {
  protected:
    RecordingView view;
    TrayFlasher flasher{view};
};

// No Start is needed: each tick switches the image. Three ticks record Blank, Icon, Blank, so the
// blank is left showing after an odd number of ticks.
TEST_F(TrayFlasherTest, TheAlarmSwitchesBetweenTheIconAndTheBlankImage) {
    flasher.AlarmTimer();
    flasher.AlarmTimer();
    flasher.AlarmTimer();
    EXPECT_EQ(view.trayImages, (std::vector<TrayImage>{TrayImage::Blank, TrayImage::ApplicationIcon,
                                                       TrayImage::Blank}));
    EXPECT_TRUE(flasher.BlankShown());
}

// One tick puts up the blank, and Stop puts the icon back. A tick after Stop still records the
// icon and does not switch.
TEST_F(TrayFlasherTest, FlashingStoppedOnTheBlankImageShowsTheIconAndStartsAgainWithIt) {
    flasher.Start();
    flasher.AlarmTimer();
    flasher.Stop();  // a click on the tray icon
    EXPECT_FALSE(flasher.Flashing());
    EXPECT_EQ(view.trayImages.back(), TrayImage::ApplicationIcon);
    flasher.AlarmTimer();
    EXPECT_EQ(view.trayImages.back(), TrayImage::ApplicationIcon);
    EXPECT_FALSE(flasher.BlankShown());
}

// A second Start must leave the repeating 1000 ms timer's id unchanged, which shows the timer was
// not re-armed.
TEST_F(TrayFlasherTest, FlashesOnceASecondAndAStartWhileFlashingLeavesTheRhythmAlone) {
    flasher.Start();
    ASSERT_TRUE(flasher.Flashing());
    EXPECT_EQ(flasher.Alarm().interval(), 1000);
    EXPECT_FALSE(flasher.Alarm().isSingleShot());
    const int runningTimer = flasher.Alarm().timerId();
    flasher.Start();
    EXPECT_EQ(flasher.Alarm().timerId(), runningTimer) << "the flash must not be restarted";
}

class TrayFlasherOfTheWatchTest : public WatchFixture {};

// Slot 0 has flashicon set. The attack count shows each TcpAttacker was handled, and the second
// attack must keep the first flash's timer id.
TEST_F(TrayFlasherOfTheWatchTest, AnAttackStartsFlashingAndLeavesARunningFlashAlone) {
    Assign(0, "tcp").configuration.flashicon = true;
    OpenPorts();
    EXPECT_FALSE(watch.Flasher().Flashing());
    TcpAttacker first(PortOf(0));
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == 1; }));
    ASSERT_TRUE(watch.Flasher().Flashing());
    const int runningTimer = watch.Flasher().Alarm().timerId();
    TcpAttacker second(PortOf(0));
    ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == 2; }));
    EXPECT_EQ(watch.Flasher().Alarm().timerId(), runningTimer) << "the flash must not be restarted";
}

}  // namespace
