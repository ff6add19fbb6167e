// The built program as a process: it comes up headless without a display and says so once, and
// every closing signal runs the closing sequence (settings saved, log closed, exit code 0).
#include "e2e/ZembrikProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

// Seeds only the Options section with firstrun at 0, so any other key found in the settings
// afterwards was written by the program itself.
const char* const highPortSettings =
    "[software\\Zembrik 2.0\\Options]\n"
    "\"firstrun\"=\"0\"\n";

// Counts overlapping matches too, because each search resumes one character past the last hit:
// "aaa" with "aa" gives 2.
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(StartStop, HeadlessStartSaysSoOnceAndCreatesTheLog) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(highPortSettings);
    ASSERT_TRUE(zembrik.Start());
    // Polls up to 250 times at 20 ms, about 5 s, for the log to appear; the check after the loop
    // reports a timeout.
    for (int i = 0; i < 250 && !std::filesystem::exists(zembrik.LogPath()); ++i) {
        QThread::msleep(20);
    }
    EXPECT_TRUE(std::filesystem::exists(zembrik.LogPath()));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    const std::string errors = zembrik.Stderr();
    // The headless notice must appear exactly once, and no "does not support" warning may appear
    // at all.
    EXPECT_EQ(CountOf(errors, "running headless on the offscreen platform"), 1) << errors;
    EXPECT_EQ(CountOf(errors, "This plugin does not support"), 0) << errors;
}

TEST(StartStop, ASecondStartEndsAtOnceAndTheFirstGoesOn) {
    ZembrikProcess first;
    first.SeedSettings(highPortSettings);
    ASSERT_TRUE(first.Start());
    for (int i = 0; i < 250 && !std::filesystem::exists(first.LogPath()); ++i) {
        QThread::msleep(20);
    }
    ZembrikProcess second;
    // Sharing the first's directories makes the second find a running instance, so it must end at
    // once with code 0.
    second.ShareDirectoriesWith(first);
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.WaitForExit(), 0);
    // WaitForExit with a limit returns -1 while the process still runs, so 300 ms without an exit
    // shows the first went on.
    EXPECT_EQ(first.WaitForExit(std::chrono::milliseconds(300)), -1) << "the first must go on";
    EXPECT_EQ(first.StopWithSignal(SIGTERM), 0);

    // With the first gone, even killed, the next start runs normally.
    ZembrikProcess third;
    third.ShareDirectoriesWith(first);
    ASSERT_TRUE(third.Start());
    EXPECT_EQ(third.WaitForExit(std::chrono::milliseconds(1500)), -1);
    // SIGKILL skips the closing sequence, so the fourth start proves an abrupt end leaves nothing
    // that blocks the next run.
    kill(static_cast<pid_t>(third.Pid()), SIGKILL);
    third.WaitForExit();
    ZembrikProcess fourth;
    fourth.ShareDirectoriesWith(first);
    ASSERT_TRUE(fourth.Start());
    EXPECT_EQ(fourth.WaitForExit(std::chrono::milliseconds(1500)), -1);
    EXPECT_EQ(fourth.StopWithSignal(SIGTERM), 0);
}

class ClosingSignal : public ::testing::TestWithParam<int> {};

TEST_P(ClosingSignal, RunsTheClosingSequence) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(highPortSettings);
    ASSERT_TRUE(zembrik.Start());
    for (int i = 0; i < 250 && !std::filesystem::exists(zembrik.LogPath()); ++i) {
        QThread::msleep(20);
    }
    EXPECT_EQ(zembrik.StopWithSignal(GetParam()), 0);
    // The general settings are written at close, the port list is not.
    const std::string saved = zembrik.SettingsText();
    // killportscan and DefPortOpts were never seeded, so finding them proves the close wrote the
    // settings.
    EXPECT_NE(saved.find("\"killportscan\"=\"0\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("[software\\Zembrik 2.0\\DefPortOpts]"), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(Signals, ClosingSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
