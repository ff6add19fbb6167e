// The status bar's account of the oldest look-up, by its tick handlers and by what it is told of
// the look-ups running: the impatient texts with a beep per tick, the timers that follow the
// oldest look-up, and "Ready." only after a text told of one.
#include "watch/LookupProgress.h"
#include "watch/RecordingView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class LookupProgressTest : public testing::Test {
  protected:
    RecordingView view;
    LookupProgress progress{view};
};

TEST_F(LookupProgressTest, EveryLookupTickBeepsAndGrowsMoreImpatient) {
    const std::vector<std::string> texts = {"Still looking up hostname.",
                                            "Still looking up hostname!",
                                            "This is rediculous!",
                                            "It must be spoofed.",
                                            "lalala",
                                            "ZZZzzzzz",
                                            "They probably got away by now...",
                                            "They probably got away by now..."};
    for (std::size_t tick = 0; tick < texts.size(); ++tick) {
        progress.DNSLookupTimer();
        EXPECT_EQ(view.Status(), texts[tick]) << "tick " << tick + 1;
        EXPECT_EQ(view.beeps, static_cast<int>(tick + 1));
        EXPECT_EQ(progress.LookupSeconds(), static_cast<int>(tick + 1) * 10);
    }
}

TEST_F(LookupProgressTest, AQuickLookupRunsTheTimersAndLeavesTheStatusBarAlone) {
    progress.Follow(LookupProgress::Clock::now());
    ASSERT_TRUE(progress.SlowLookup().isActive());
    EXPECT_TRUE(progress.SlowLookup().isSingleShot());
    ASSERT_TRUE(progress.DNSLookup().isActive());
    EXPECT_EQ(progress.DNSLookup().interval(), 10000);
    EXPECT_FALSE(progress.DNSLookup().isSingleShot());
    progress.Follow(std::nullopt);
    EXPECT_FALSE(progress.SlowLookup().isActive());
    EXPECT_FALSE(progress.DNSLookup().isActive());
    EXPECT_TRUE(view.statusTexts.empty());
    EXPECT_EQ(view.beeps, 0);
}

// When the oldest look-up ends, the next one takes over with the time it has waited already:
// its texts go on from there, and the status bar says so at once.
TEST_F(LookupProgressTest, ALookupThatTakesOverCountsTheTimeItWaitedAlready) {
    progress.Follow(LookupProgress::Clock::now() - 35s);
    EXPECT_EQ(progress.LookupSeconds(), 30);
    EXPECT_EQ(progress.SlowLookup().interval(), 0) << "it is slow already";
    progress.SlowLookupTimer();
    progress.DNSLookupTimer();
    progress.Follow(std::nullopt);
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{"Looking up hostname...",
                                                          "It must be spoofed.", "Ready."}));
}

TEST_F(LookupProgressTest, BeingToldOfTheSameOldestLookupAgainChangesNothing) {
    const auto began = LookupProgress::Clock::now() - 12s;
    progress.Follow(began);
    progress.DNSLookupTimer();
    progress.Follow(began);
    EXPECT_EQ(progress.LookupSeconds(), 20);
    progress.Reset();
    EXPECT_EQ(progress.LookupSeconds(), 0);
}

}  // namespace
