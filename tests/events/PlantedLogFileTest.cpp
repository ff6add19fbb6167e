// "zb2.log" in a directory other users can write to: a symbolic link planted there must not
// make the log write into, cut or empty the file it points to, and a file that is not the
// user's alone is never cut or emptied. Each refusal is one line on stderr; the window keeps
// every line.
#include "events/EventLog.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A user id that is not ours, for files another user planted.
constexpr uid_t otherUser = 65534;
// A file with an end-of-file mark near its end: following the log there would cut it.
const std::string precious = "precious line\r\n\x1A mark and what follows it";

struct PlantedLink {
    const char* name;
    mode_t directoryMode;
    bool ownedByOtherUser;
};

void PrintTo(const PlantedLink& planted, std::ostream* out) {
    *out << planted.name;
}

class PlantedLinkTest : public testing::TestWithParam<PlantedLink> {
  protected:
    TempDir dir;
};

TEST_P(PlantedLinkTest, IsNeitherFollowedNorCutAndTheWindowKeepsEveryLine) {
    const PlantedLink& planted = GetParam();
    if (planted.ownedByOtherUser && geteuid() != 0) {
        GTEST_SKIP() << "a link of another user needs root to make (chown -h)";
    }
    const std::string shared = dir.File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), planted.directoryMode), 0);
    const std::string victim = dir.File("victim");
    WriteFile(victim, precious);
    const std::string logPath = shared + "/zb2.log";
    ASSERT_EQ(symlink(victim.c_str(), logPath.c_str()), 0);
    if (planted.ownedByOtherUser) {
        ASSERT_EQ(lchown(logPath.c_str(), otherUser, otherUser), 0);
    }

    std::vector<std::string> shown;
    EventLog log([&](const std::string& line) { shown.push_back(line); });
    CaptureStderr();
    log.Open(logPath);
    log.LogMessage("attack");
    log.Reset();
    log.Close();
    const std::string errors = GetCapturedStderr();

    EXPECT_EQ(ReadFile(victim), precious);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(logPath), std::string::npos) << errors;
    EXPECT_NE(errors.find("symbolic link"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    InTheLogsPlace, PlantedLinkTest,
    testing::Values(PlantedLink{"OwnLinkInASharedStickyDirectory", 01777, false},
                    PlantedLink{"OtherUsersLinkInASharedStickyDirectory", 01777, true},
                    PlantedLink{"OtherUsersLinkInAnOpenDirectory", 0777, true},
                    PlantedLink{"OtherUsersLinkInAPrivateDirectory", 0755, true}),
    [](const testing::TestParamInfo<PlantedLink>& info) { return info.param.name; });

TEST(PlantedLogFile, TheUsersOwnLinkInAPrivateDirectoryIsFollowed) {
    TempDir dir;
    const std::string target = dir.File("elsewhere.log");
    WriteFile(target, "earlier\r\n\x1A");
    ASSERT_EQ(symlink(target.c_str(), dir.File("zb2.log").c_str()), 0);
    std::vector<std::string> shown;
    EventLog log([&](const std::string& line) { shown.push_back(line); });
    log.Open(dir.File("zb2.log"));
    log.LogMessage("attack");
    log.Close();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(ReadFile(target), "earlier\r\n" + shown[0] + "\r\n");
}

// Another name of the file (a hard link): appending is harmless, cutting or emptying would
// destroy what is not the log's alone. (A file of another user is not used at all; see
// tests/events/PlantedFileTest.cpp.)
TEST(PlantedLogFile, AFileWithASecondNameIsNeverCutNorEmptied) {
    TempDir dir;
    const std::string logPath = dir.File("zb2.log");
    WriteFile(logPath, precious);
    ASSERT_EQ(link(logPath.c_str(), dir.File("second name").c_str()), 0);

    std::vector<std::string> shown;
    EventLog log([&](const std::string& line) { shown.push_back(line); });
    CaptureStderr();
    log.Open(logPath);
    log.LogMessage("attack");
    EXPECT_TRUE(log.IsOpen());
    log.Reset();
    log.Close();
    const std::string errors = GetCapturedStderr();

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(ReadFile(logPath), precious + shown[0] + "\r\n");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("could not be created"), std::string::npos) << errors;
}

}  // namespace
