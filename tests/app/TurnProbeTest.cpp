// The event-loop probe of the benchmarks: it runs only when the environment asks for it, and a
// turn that holds the loop shows in its report on standard error.
#include "app/TurnProbe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The largest lateness the report lines give; -1 without a line.
double LongestReported(const std::string& output) {
    double longest = -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        double at = 0;
        double late = 0;
        if (std::sscanf(line.c_str(), "turn probe: at %lf longest %lf", &at, &late) == 2) {
            longest = std::max(longest, late);
        }
    }
    return longest;
}

void RunLoopFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

TEST(TurnProbe, RunsOnlyWhenTheEnvironmentAsks) {
    unsetenv("ZEMBRIK_TURN_PROBE");
    EXPECT_EQ(TurnProbe::StartIfAsked(), nullptr);
    setenv("ZEMBRIK_TURN_PROBE", "1", 1);
    EXPECT_NE(TurnProbe::StartIfAsked(), nullptr);
    unsetenv("ZEMBRIK_TURN_PROBE");
}

TEST(TurnProbe, AHeldLoopIsReportedWithinTheSecond) {
    TurnProbe probe;
    testing::internal::CaptureStderr();
    RunLoopFor(50ms);
    std::this_thread::sleep_for(100ms);  // a turn that holds the loop
    RunLoopFor(1200ms);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_GE(LongestReported(output), 70) << output;
}

}  // namespace
