// When the chat-client link starts a service's program: at most once per interval, never while
// the program started last still runs, and only a program that could be started is awaited. The
// clock is the test's; the programs are real.
#include "platform/DdeServiceStart.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using platform::DdeServiceStart;

namespace {

class DdeServiceStartTest : public testing::Test {
  protected:
    DdeServiceStartTest() {
        // Notes each start, then runs as long as its argument says.
        WriteFile(program,
                  "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/started\"\nexec sleep \"$1\"\n");
        chmod(program.c_str(), 0700);
    }
    ~DdeServiceStartTest() override {
        for (int pid : StartedProcesses()) {
            kill(pid, SIGKILL);
        }
    }

    std::vector<int> StartedProcesses() const {
        std::vector<int> pids;
        std::istringstream lines(ReadFile(dir.File("started")));
        for (int pid = 0; lines >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }

    // Waits a bounded time until the started programs have noted count starts.
    bool WaitForStarts(std::size_t count) const {
        for (int i = 0; i < 200 && StartedProcesses().size() < count; ++i) {
            std::this_thread::sleep_for(25ms);
        }
        return StartedProcesses().size() == count;
    }

    // Ended, reaped or not: its state in /proc is gone or "Z".
    static bool WaitUntilEnded(int pid) {
        for (int i = 0; i < 200; ++i) {
            const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
            const std::size_t nameEnd = stat.rfind(')');
            if (nameEnd == std::string::npos || stat.compare(nameEnd, 3, ") Z") == 0) {
                return true;
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

    TempDir dir;
    const std::string program = dir.File("service");
    DdeServiceStart::Clock::time_point now = DdeServiceStart::Clock::time_point() + 1h;
    DdeServiceStart start{[this] { return now; }};
};

TEST_F(DdeServiceStartTest, StartsAtMostOncePerInterval) {
    ASSERT_TRUE(start.StartIfDue(program + " 0"));
    EXPECT_TRUE(start.Awaited());
    ASSERT_TRUE(WaitForStarts(1));
    // The program has ended at once: only the interval holds the next start back.
    ASSERT_TRUE(WaitUntilEnded(StartedProcesses()[0]));
    now += DdeServiceStart::serveWait;
    EXPECT_FALSE(start.Awaited());
    now += DdeServiceStart::interval - DdeServiceStart::serveWait - 1ms;
    EXPECT_FALSE(start.StartIfDue(program + " 0"));
    now += 1ms;
    EXPECT_TRUE(start.StartIfDue(program + " 0"));
    EXPECT_TRUE(WaitForStarts(2));
}

TEST_F(DdeServiceStartTest, NeverStartsASecondCopyWhileTheFirstRuns) {
    ASSERT_TRUE(start.StartIfDue(program + " 30"));
    ASSERT_TRUE(WaitForStarts(1));
    now += 10 * DdeServiceStart::interval;
    EXPECT_FALSE(start.StartIfDue(program + " 30"));
    kill(StartedProcesses()[0], SIGKILL);
    ASSERT_TRUE(WaitUntilEnded(StartedProcesses()[0]));
    EXPECT_TRUE(start.StartIfDue(program + " 30"));
    EXPECT_TRUE(WaitForStarts(2));
}

TEST_F(DdeServiceStartTest, AProgramThatCannotBeStartedIsNotAwaitedAndNotTriedAgainAtOnce) {
    EXPECT_FALSE(start.StartIfDue(dir.File("missing")));
    EXPECT_FALSE(start.Awaited());
    EXPECT_FALSE(start.StartIfDue(program + " 0"));
    EXPECT_TRUE(StartedProcesses().empty());
}

}  // namespace
