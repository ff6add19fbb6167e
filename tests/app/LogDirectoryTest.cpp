// The rule for where "zb2.log" goes, one case per rule, with the environment and the working
// directory set for each: a requested directory, the service manager's, the state directory
// for a start in / or the home directory, and the working directory everywhere else.
#include "app/LogDirectory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace {

struct LogDirectoryCase {
    const char* name;
    std::string workingDir;  // "HOME" and "HOME/..." stand for the test's home directory
    std::string requested;
    std::string logsDirectory;
    std::string expected;  // "HOME", "STATE", "WORK" stand for those directories
    bool inStateDirectory;
};

// Test names show the case by its name, not as bytes.
void PrintTo(const LogDirectoryCase& c, std::ostream* out) {
    *out << c.name;
}

class LogDirectoryRule : public ::testing::TestWithParam<LogDirectoryCase> {
  protected:
    std::string Expand(std::string text) const {
        for (const auto& [word, path] :
             {std::pair<std::string, std::string>{"HOME", home}, {"STATE", state}}) {
            if (text.rfind(word, 0) == 0) {
                text.replace(0, word.size(), path);
            }
        }
        return text;
    }

    TempDir dir;
    std::string home = dir.File("home");
    std::string state = dir.File("state");
    ScopedEnv homeEnv{"HOME", home};
    ScopedEnv stateEnv{"XDG_STATE_HOME", state};
};

TEST_P(LogDirectoryRule, ChoosesTheFirstThatApplies) {
    const LogDirectoryCase& c = GetParam();
    std::filesystem::create_directories(home + "/projects");
    ScopedEnv logs("LOGS_DIRECTORY", c.logsDirectory);
    ScopedWorkingDir work(Expand(c.workingDir));
    const LogDirectory chosen = ChooseLogDirectory(c.requested);
    EXPECT_EQ(chosen.path, Expand(c.expected));
    EXPECT_EQ(chosen.inStateDirectory, c.inStateDirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogDirectoryRule,
    ::testing::Values(
        LogDirectoryCase{"RequestedRelative", "HOME", "logs", "/var/log/zembrik", "HOME/logs",
                         false},
        LogDirectoryCase{"RequestedAbsolute", "/", "/srv/logs", "", "/srv/logs", false},
        LogDirectoryCase{"ServiceManager", "/", "", "/var/log/zembrik:/var/log/other",
                         "/var/log/zembrik", false},
        LogDirectoryCase{"StartedInRoot", "/", "", "", "STATE/zembrik", true},
        LogDirectoryCase{"StartedInHome", "HOME", "", "", "STATE/zembrik", true},
        LogDirectoryCase{"StartedBelowHome", "HOME/projects", "", "", "HOME/projects", false}),
    [](const ::testing::TestParamInfo<LogDirectoryCase>& info) { return info.param.name; });

}  // namespace
