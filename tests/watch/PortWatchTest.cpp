// The watch as a whole, beyond its objects' own tests: starting afresh.
#include "watch/WatchFixture.h"

namespace {

class PortWatchTest : public WatchFixture {};

// Each part of the watch's state is first moved off its starting value, so the checks below show
// Reset returning it to zero or false.
TEST_F(PortWatchTest, ResetStartsAfreshWithoutAWordToTheWindow) {
    for (int click = 0; click < 3; ++click) {
        // Three clicks, passing true, false, true, leave a nonzero click count for Reset to clear.
        watch.Listeners().PortSnifferClick(click % 2 == 0);
    }
    watch.Listeners().NoteScanLockdown();
    watch.attackCount = 5;
    watch.Progress().DNSLookupTimer();
    watch.Flasher().AlarmTimer();
    // A copy of what the window was told so far; the window's records must still match it after
    // Reset.
    const RecordingView before = view;

    watch.Reset();

    EXPECT_EQ(watch.attackCount, 0);
    EXPECT_EQ(watch.Listeners().SwitchClicks(), 0);
    EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
    EXPECT_EQ(watch.Progress().LookupSeconds(), 0);
    EXPECT_FALSE(watch.Flasher().BlankShown());
    EXPECT_EQ(view.events, before.events);
    EXPECT_EQ(view.statusTexts, before.statusTexts);
    EXPECT_EQ(view.trayImages, before.trayImages);
}

}  // namespace
