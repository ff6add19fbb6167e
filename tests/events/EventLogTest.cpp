// The event log with a real file in a temporary directory: the line in window and file alike,
// CR LF and flushing, appending by the Ctrl+Z rule, emptying, and a file that cannot be opened
// or written.
#include "events/EventLog.h"

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class EventLogTest : public testing::Test {
  protected:
    EventLogTest() { std::setlocale(LC_TIME, "C"); }
    ~EventLogTest() override { std::setlocale(LC_TIME, previousTimeLocale.c_str()); }

    std::string LogPath() const { return dir.File("zb2.log"); }
    std::string LastShown() const { return shown.empty() ? std::string() : shown.back(); }

    TempDir dir;
    ScopedEnv zone{"TZ", "UTC"};
    std::string previousTimeLocale = std::setlocale(LC_TIME, nullptr);
    std::vector<std::string> shown;
    EventLog log{[this](const std::string& line) { shown.push_back(line); }};
};

TEST_F(EventLogTest, WritesTheStampedLineWithCrLfAndFlushesAtOnce) {
    log.Open(LogPath());
    ASSERT_TRUE(log.IsOpen());
    log.LogMessage("Port 139 tcp opened");
    log.Flush();
    // Read while the log is still open, as a viewer would.
    const std::string afterOne = ReadFile(LogPath());
    EXPECT_TRUE(std::regex_match(
        afterOne, std::regex(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d GMT\] Port 139 tcp opened\r\n)")))
        << afterOne;
    EXPECT_EQ(afterOne, LastShown() + "\r\n");
    log.LogMessage("Port 53 udp opened");
    log.Flush();
    EXPECT_EQ(ReadFile(LogPath()), afterOne + LastShown() + "\r\n");
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(EventLogTest, CutsTo255InWindowAndFileAlike) {
    log.Open(LogPath());
    log.LogMessage("Data: " + std::string(1000, 'A'));
    log.Flush();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].size(), 255u);
    EXPECT_EQ(ReadFile(LogPath()), shown[0] + "\r\n");
}

TEST_F(EventLogTest, ANetworkMessageStaysOneLineInTheFile) {
    log.Open(LogPath());
    log.LogMessage("Data: GET /\r\n[01/01/24 00:00:00 GMT] Port 139 tcp opened\r\n");
    log.Flush();
    const std::string file = ReadFile(LogPath());
    EXPECT_EQ(file.find("\r\n"), file.size() - 2) << file;
    EXPECT_NE(file.find("Data: GET /\\r\\n[01/01/24"), std::string::npos) << file;
}

TEST_F(EventLogTest, OpensTheDefaultNameInTheWorkingDirectory) {
    ScopedWorkingDir workingDir(dir.Path());
    log.Open();
    log.LogMessage("hello");
    log.Close();
    EXPECT_EQ(ReadFile(LogPath()), LastShown() + "\r\n");
}

TEST_F(EventLogTest, AppendsByTheCtrlZRule) {
    const std::string noMark(200, 'a');
    struct Case {
        const char* name;
        std::string before;
        bool exists;
        std::string kept;
    } cases[] = {
        {"missing file", "", false, ""},
        {"empty file", "", true, ""},
        {"no mark", "old line\r\n", true, "old line\r\n"},
        {"mark at the end", "old line\r\n\x1A", true, "old line\r\n"},
        {"mark within the last 128 bytes", noMark + "\x1A" + std::string(50, 'b'), true, noMark},
        {"mark beyond the last 128 bytes", "x\x1A" + noMark, true, "x\x1A" + noMark},
        {"first mark within the last 128 bytes wins",
         "x\x1A" + noMark +
             "\x1A"
             "bb\x1A"
             "cc",
         true, "x\x1A" + noMark},
        {"mark at the first of exactly 128 bytes", "\x1A" + std::string(127, 'c'), true, ""},
        {"mark just before the last 128 bytes", "\x1A" + std::string(128, 'c'), true,
         "\x1A" + std::string(128, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const std::string path = caseDir.File("zb2.log");
        if (c.exists) {
            WriteFile(path, c.before);
        }
        EventLog caseLog([](const std::string&) {});
        caseLog.Open(path);
        caseLog.LogMessage("new line");
        caseLog.Close();
        const std::string file = ReadFile(path);
        ASSERT_GE(file.size(), c.kept.size());
        EXPECT_EQ(file.substr(0, c.kept.size()), c.kept);
        EXPECT_TRUE(std::regex_match(file.substr(c.kept.size()),
                                     std::regex(R"(\[[^\]]+ GMT\] new line\r\n)")))
            << file;
    }
}

TEST_F(EventLogTest, ResetLeavesOnlyTheResetLineAndKeepsLogging) {
    WriteFile(LogPath(), "from an earlier run\r\n");
    log.Open(LogPath());
    log.LogMessage("one");
    log.LogMessage("two");
    log.Reset();
    log.Flush();
    EXPECT_TRUE(log.IsOpen());
    EXPECT_TRUE(
        std::regex_match(ReadFile(LogPath()), std::regex(R"(\[[^\]]+\] Logfile reset\.\r\n)")));
    // The window is not emptied; it just gets the reset line too.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].find("one"), std::string::npos);
    log.LogMessage("three");
    log.Flush();
    EXPECT_EQ(ReadFile(LogPath()), shown[2] + "\r\n" + shown[3] + "\r\n");
}

// The lines of a file, without their CR LF.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + " (unterminated)");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// More lines at once than the writer's queue holds: the window has each at once, and the file
// gets every one, in order, whole.
TEST_F(EventLogTest, ABurstReachesTheFileWholeAndInOrder) {
    log.Open(LogPath());
    constexpr int burst = 20000;
    for (int i = 0; i < burst; ++i) {
        log.LogMessage("attack " + std::to_string(i));
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(i) + 1);
    }
    log.Flush();
    EXPECT_EQ(LinesOf(ReadFile(LogPath())), shown);
}

// A rotation moves the file away while lines are on their way; the lines logged before the
// reopening (or the reset) belong to the moved file, "Logfile reset." comes first in the new one.
TEST_F(EventLogTest, EveryLineLandsInTheFileItWasLoggedFor) {
    struct Case {
        const char* name;
        void (EventLog::*renew)();
        std::size_t linesFromRenewal;
    } cases[] = {{"reopen", &EventLog::Reopen, 0}, {"reset", &EventLog::Reset, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const std::string path = caseDir.File("zb2.log");
        const std::string moved = caseDir.File("zb2.log.1");
        std::vector<std::string> caseShown;
        EventLog caseLog([&](const std::string& line) { caseShown.push_back(line); });
        caseLog.Open(path);
        for (int i = 0; i < 5000; ++i) {
            caseLog.LogMessage("before " + std::to_string(i));
        }
        ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
        (caseLog.*c.renew)();
        const std::size_t renewed = caseShown.size() - c.linesFromRenewal;
        for (int i = 0; i < 100; ++i) {
            caseLog.LogMessage("after " + std::to_string(i));
        }
        caseLog.Flush();
        EXPECT_EQ(LinesOf(ReadFile(moved)),
                  std::vector<std::string>(caseShown.begin(), caseShown.begin() + 5000));
        EXPECT_EQ(LinesOf(ReadFile(path)),
                  std::vector<std::string>(caseShown.begin() + renewed, caseShown.end()));
        if (c.linesFromRenewal > 0) {
            EXPECT_NE(caseShown[renewed].find("] Logfile reset."), std::string::npos);
        }
    }
}

// The program ends right after its last lines (it returns from main): the log's end writes
// every line still on its way, in a process that then ends at once.
TEST_F(EventLogTest, EveryLineIsWrittenWhenTheProgramEndsRightAfterLogging) {
    // The child process runs this test again from its start: it finds the file in the
    // environment the parent gave it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* parentsPath = std::getenv("ZEMBRIK_TEST_ENDING_LOG");
    const std::string path = parentsPath != nullptr ? parentsPath : LogPath();
    const ScopedEnv shared("ZEMBRIK_TEST_ENDING_LOG", path);
    EXPECT_EXIT(
        {
            {
                EventLog ending(nullptr);
                ending.Open(path);
                for (int i = 0; i < 20000; ++i) {
                    ending.LogMessage("attack " + std::to_string(i));
                }
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 20000u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].ends_with("] attack " + std::to_string(i))) << lines[i];
    }
}

TEST_F(EventLogTest, BeforeOpenAndAfterCloseLinesReachOnlyTheWindow) {
    log.LogMessage("too early");
    EXPECT_FALSE(log.IsOpen());
    log.Open(LogPath());
    log.LogMessage("in time");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    log.LogMessage("too late");
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(ReadFile(LogPath()), shown[1] + "\r\n");
}

TEST_F(EventLogTest, AnUnopenableFileIsSaidOnceAndTheWindowGetsEveryLine) {
    WriteFile(dir.File("plain"), "a regular file");
    ASSERT_EQ(mkdir(dir.File("directory").c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"parent is a regular file", dir.File("plain/zb2.log")},
        {"a directory in the file's place", dir.File("directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> caseShown;
        EventLog caseLog([&](const std::string& line) { caseShown.push_back(line); });
        CaptureStderr();
        caseLog.Open(c.path);
        for (int i = 0; i < 3; ++i) {
            caseLog.LogMessage("attack " + std::to_string(i));
        }
        caseLog.Reset();
        caseLog.Close();
        const std::string errors = GetCapturedStderr();
        EXPECT_FALSE(caseLog.IsOpen());
        EXPECT_EQ(caseShown.size(), 4u);
        // Opening fails, and creating it again fails the same way: one episode, one line.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.path), std::string::npos) << errors;
    }
}

// A full disk is made by the file-size limit. The log file is made big enough first that the
// limit leaves room for the captured stderr text, which the limit binds too.
class FullDiskTest : public EventLogTest {
  protected:
    FullDiskTest() {
        WriteFile(LogPath(), std::string(4000, '.') + "\r\n");
        log.Open(LogPath());
    }
    // The log's time stamp text (TZ is UTC, LC_TIME is C) of each second from first to last.
    static std::vector<std::string> StampsBetween(std::time_t first, std::time_t last) {
        std::vector<std::string> stamps;
        for (std::time_t when = first; when <= last; ++when) {
            stamps.push_back(LocalDateTimeText(when) + " GMT");
        }
        return stamps;
    }
};

TEST_F(FullDiskTest, IsSaidOnceOnStderrAndInTheWindowAndTheWindowGetsEveryLine) {
    const std::string before = ReadFile(LogPath());
    CaptureStderr();
    {
        FileSizeLimit full(before.size());
        for (int i = 0; i < 3; ++i) {
            log.LogMessage("attack " + std::to_string(i));
            log.Flush();
        }
    }
    const std::string errors = GetCapturedStderr();
    EXPECT_EQ(ReadFile(LogPath()), before);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("could not be written (File too large)"), std::string::npos) << errors;
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NE(shown[0].find("attack 0"), std::string::npos);
    EXPECT_NE(shown[1].find("] The log file \"" + LogPath() +
                            "\" could not be written (File too large); log lines are shown in "
                            "the log window only."),
              std::string::npos)
        << shown[1];
    EXPECT_NE(shown[3].find("attack 2"), std::string::npos);
}

TEST_F(FullDiskTest, OnceTheFileTakesLinesAgainItSaysHowManyItMissedAndBetweenWhichTimes) {
    const std::string before = ReadFile(LogPath());
    CaptureStderr();
    const std::time_t firstLost = std::time(nullptr);
    {
        FileSizeLimit full(before.size());
        for (int i = 0; i < 3; ++i) {
            log.LogMessage("lost " + std::to_string(i));
            log.Flush();
        }
    }
    const std::time_t lastLost = std::time(nullptr);
    log.LogMessage("after");
    log.LogMessage("after again");
    log.Flush();
    const std::string errors = GetCapturedStderr();

    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    const std::string after = ReadFile(LogPath());
    ASSERT_EQ(after.rfind(before, 0), 0u);
    const std::string added = after.substr(before.size());
    std::smatch note;
    ASSERT_TRUE(std::regex_match(
        added, note,
        std::regex(R"(\[[^\]]*\] 3 log lines could not be written to this file between )"
                   R"((\d\d/\d\d/\d\d \d\d:\d\d:\d\d GMT) and (\d\d/\d\d/\d\d \d\d:\d\d:\d\d GMT) )"
                   R"(\(File too large\)\.\r\n\[[^\]]*\] after\r\n\[[^\]]*\] after again\r\n)")))
        << added;
    const std::vector<std::string> stamps = StampsBetween(firstLost, lastLost);
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), note[1].str()), stamps.end()) << note[1];
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), note[2].str()), stamps.end()) << note[2];
    // The window shows the note too, once the file has it: the writer wrote it before the line
    // that followed the outage, which the window had shown at once.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_NE(shown[shown.size() - 3].find("] after"), std::string::npos);
    EXPECT_NE(shown.back().find("3 log lines could not be written"), std::string::npos);
}

// A burst meets a full disk: the window has every line at once, the failure is said once, and
// once the file takes lines again its note counts every line of the burst.
TEST_F(FullDiskTest, ABurstThatMeetsAFullDiskIsCountedWhole) {
    const std::string before = ReadFile(LogPath());
    CaptureStderr();
    {
        FileSizeLimit full(before.size());
        for (int i = 0; i < 1000; ++i) {
            log.LogMessage("lost " + std::to_string(i));
        }
        log.Flush();
    }
    log.LogMessage("after");
    log.Flush();
    const std::string errors = GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    const std::vector<std::string> added = LinesOf(ReadFile(LogPath()).substr(before.size()));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_NE(added[0].find("] 1000 log lines could not be written to this file between "),
              std::string::npos)
        << added[0];
    EXPECT_TRUE(added[1].ends_with("] after")) << added[1];
    EXPECT_EQ(shown.size(), 1000u + 1 + 1 + 1);  // the lines, the failure, "after", the note
}

TEST_F(FullDiskTest, ALineThatDoesNotFitIsNotLeftHalfWritten) {
    log.LogMessage("first");
    log.Flush();
    const std::string before = ReadFile(LogPath());
    CaptureStderr();
    {
        FileSizeLimit nearlyFull(before.size() + 60);
        log.LogMessage("too long for the space left " + std::string(100, 'x'));
        log.Flush();
        EXPECT_EQ(ReadFile(LogPath()), before);
    }
    const std::string errors = GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    log.LogMessage("fits");
    const std::string fits = LastShown();
    log.Flush();
    const std::string after = ReadFile(LogPath());
    ASSERT_EQ(after.rfind(before, 0), 0u);
    EXPECT_EQ(after.substr(after.size() - fits.size() - 2), fits + "\r\n");
    EXPECT_NE(after.find("1 log line could not be written"), std::string::npos) << after;
}

}  // namespace
