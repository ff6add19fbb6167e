// The program's command line, each option tried on the real program: help and version without
// starting, refused command lines, the headless platform, where the log and the settings go,
// a minimised start, and a second start with options that still only raises the first.
#include "e2e/WatchedProgram.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <utility>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadyLine(int port) {
    return "Ready using port " + std::to_string(port) + " tcp";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Waits until the file holds text; false on time-out.
bool WaitForFileText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (Contains(ReadFile(path), text)) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

class CommandLine : public testing::Test {
  protected:
    CommandLine() : port(FreePort()) {
        WatchSetup setup;
        setup.ports = {{port, "tcp"}};
        settings = SettingsText(setup);
    }

    const int port;
    std::string settings;
};

TEST_F(CommandLine, HelpListsEveryOptionAndStartsNothing) {
    ZembrikProcess zembrik;
    zembrik.SetArguments({"--help"});
    ASSERT_TRUE(zembrik.Start());
    EXPECT_EQ(zembrik.WaitForExit(), 0);
    const std::string help = zembrik.Stdout();
    for (const char* option : {"--help", "--version", "--headless", "--minimized", "--log-dir",
                               "--config", "--events"}) {
        EXPECT_TRUE(Contains(help, option)) << option << " missing in\n" << help;
    }
    EXPECT_TRUE(Contains(help, "Usage: zembrik [options]")) << help;
    EXPECT_EQ(zembrik.Stderr(), "") << "no platform is chosen for --help";
    EXPECT_FALSE(fs::exists(zembrik.LogPath()));
}

// The version the window's name gives, "Zembrik 2.0a".
TEST_F(CommandLine, VersionPrintsTheVersion) {
    ZembrikProcess zembrik;
    zembrik.SetArguments({"--version"});
    ASSERT_TRUE(zembrik.Start());
    EXPECT_EQ(zembrik.WaitForExit(), 0);
    EXPECT_EQ(zembrik.Stdout(), "zembrik 2.0a\n");
}

class RefusedCommandLine : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RefusedCommandLine, SaysSoInOneLineAndExitsWithTwo) {
    ZembrikProcess zembrik;
    zembrik.SetArguments(GetParam());
    ASSERT_TRUE(zembrik.Start());
    EXPECT_EQ(zembrik.WaitForExit(), 2);
    const std::string error = zembrik.Stderr();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.rfind("zembrik: ", 0), 0u) << error;
    EXPECT_TRUE(Contains(error, "--help")) << error;
    EXPECT_EQ(zembrik.Stdout(), "");
    EXPECT_FALSE(fs::exists(zembrik.LogPath()));
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedCommandLine,
                         testing::Values(std::vector<std::string>{"--bogus"},
                                         std::vector<std::string>{"-x"},
                                         std::vector<std::string>{"stray"},
                                         std::vector<std::string>{"--headless", "extra"},
                                         std::vector<std::string>{"--log-dir"},
                                         std::vector<std::string>{"--config"},
                                         std::vector<std::string>{"--help-all"},
                                         std::vector<std::string>{"--minimized=1"}));

TEST_F(CommandLine, HeadlessRunsOffscreenEvenWithADisplay) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(settings);
    // A display that does not exist: without --headless, Qt could not start at all.
    zembrik.SetEnv("DISPLAY", ":4711");
    zembrik.SetArguments({"--headless"});
    ASSERT_TRUE(zembrik.Start());
    EXPECT_TRUE(zembrik.WaitForLogLine(ReadyLine(port))) << zembrik.Stderr();
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    EXPECT_TRUE(Contains(zembrik.Stderr(), "asked to run headless")) << zembrik.Stderr();
}

TEST_F(CommandLine, LogDirTakesTheLogAndIsCreated) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(settings);
    zembrik.SetArguments({"--log-dir", "logs/zembrik"});  // relative to the working directory
    ASSERT_TRUE(zembrik.Start());
    const std::string logPath = zembrik.WorkDir() + "/logs/zembrik/zb2.log";
    EXPECT_TRUE(WaitForFileText(logPath, ReadyLine(port)));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    EXPECT_TRUE(Contains(ReadFile(logPath), "Shutdown port " + std::to_string(port)));
    EXPECT_FALSE(fs::exists(zembrik.LogPath()));
}

TEST_F(CommandLine, ConfigNamesTheSettingsFile) {
    ZembrikProcess zembrik;
    const std::string configPath = zembrik.Dir().File("elsewhere.registry");
    WriteFile(configPath, settings);
    zembrik.SetArguments({"--config", configPath});
    ASSERT_TRUE(zembrik.Start());
    EXPECT_TRUE(zembrik.WaitForLogLine(ReadyLine(port)));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    // Saved at close into that file; the default file is never made.
    EXPECT_TRUE(Contains(ReadFile(configPath), "\"killportscan\"=\"0\""));
    EXPECT_FALSE(fs::exists(zembrik.SettingsPath()));
}

TEST_F(CommandLine, EventsNamesTheEventsFileForThisRunOnly) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(settings);
    zembrik.SetArguments({"--events", "out/events.json"});  // relative to the working directory
    fs::create_directory(zembrik.WorkDir() + "/out");
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(zembrik.WaitForLogLine(ReadyLine(port)));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    const std::string events = ReadFile(zembrik.WorkDir() + "/out/events.json");
    EXPECT_TRUE(Contains(events, "\"event\":\"start\"")) << events;
    EXPECT_TRUE(Contains(events, "\"event\":\"stop\"")) << events;
    // The stored setting stays empty: the option holds for this run only.
    EXPECT_TRUE(Contains(zembrik.SettingsText(), "\"eventsfile\"=\"\"")) << zembrik.SettingsText();
}

TEST_F(CommandLine, MinimizedStartWatchesAsUsual) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(settings);
    zembrik.SetArguments({"--minimized"});
    ASSERT_TRUE(zembrik.Start());
    EXPECT_TRUE(zembrik.WaitForLogLine(ReadyLine(port)));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    // A start option, not a setting: "Run Minimized" stays off in the saved file.
    EXPECT_TRUE(Contains(zembrik.SettingsText(), "\"runminimized\"=\"0\""))
        << zembrik.SettingsText();
}

TEST_F(CommandLine, ASecondStartWithOptionsOnlyRaisesTheFirst) {
    ZembrikProcess first;
    first.SeedSettings(settings);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitForLogLine(ReadyLine(port)));

    ZembrikProcess second;
    second.ShareDirectoriesWith(first);
    const std::string otherLogs = first.Dir().File("second-logs");
    const std::string otherConfig = first.Dir().File("second.registry");
    second.SetArguments(
        {"--headless", "--minimized", "--log-dir", otherLogs, "--config", otherConfig});
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(otherLogs));
    EXPECT_FALSE(fs::exists(otherConfig));
    EXPECT_EQ(first.WaitForExit(300ms), -1) << "the first must go on";
    EXPECT_EQ(first.StopWithSignal(SIGTERM), 0);
}

// Where the log goes without --log-dir: a start in the home directory, as a launcher or a
// session's autostart makes it, writes to the state directory and says so.
struct StateDirectoryCase {
    std::string name;
    std::string xdgStateHome;  // relative to the test's directory; "relative" stays relative
    std::string expectedDir;   // relative to the test's directory
};

// Test names show the case by its name, not as bytes.
void PrintTo(const StateDirectoryCase& c, std::ostream* out) {
    *out << c.name;
}

class LogInStateDirectory : public testing::TestWithParam<StateDirectoryCase> {};

TEST_P(LogInStateDirectory, WhenStartedInTheHomeDirectory) {
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    ZembrikProcess zembrik;
    zembrik.SeedSettings(SettingsText(setup));
    const std::string home = zembrik.Dir().File("home");
    fs::create_directories(home);
    zembrik.SetEnv("HOME", home);
    const StateDirectoryCase& c = GetParam();
    zembrik.SetEnv("XDG_STATE_HOME", c.xdgStateHome[0] == '/'
                                         ? zembrik.Dir().Path() + c.xdgStateHome
                                         : c.xdgStateHome);
    zembrik.SetEnv("LOGS_DIRECTORY", "");
    zembrik.SetWorkingDirectory(home);
    ASSERT_TRUE(zembrik.Start());
    const std::string logPath = zembrik.Dir().Path() + c.expectedDir + "/zb2.log";
    EXPECT_TRUE(WaitForFileText(logPath, ReadyLine(port))) << zembrik.Stderr();
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(home + "/zb2.log"));
    EXPECT_TRUE(Contains(zembrik.Stderr(), "writing the log to " + fs::path(logPath).string()))
        << zembrik.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Homes, LogInStateDirectory,
    testing::Values(StateDirectoryCase{"XdgStateHome", "/state", "/state/zembrik"},
                    // A relative XDG_STATE_HOME is invalid and ignored.
                    StateDirectoryCase{"RelativeXdgStateHome", "relative",
                                       "/home/.local/state/zembrik"}),
    [](const testing::TestParamInfo<StateDirectoryCase>& info) { return info.param.name; });

// The records of a version that made them readable by everyone are closed at the next start,
// which says so in the log; what the program makes there is the user's alone.
TEST_F(CommandLine, RecordsInTheStateDirectoryAreTheUsersAlone) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(settings);
    const std::string home = zembrik.Dir().File("home");
    fs::create_directories(home);
    const std::string records = zembrik.StateDir() + "/zembrik";
    const std::string log = records + "/zb2.log";
    fs::create_directories(records);
    WriteFile(log, "");
    ASSERT_EQ(chmod(records.c_str(), 0755), 0);
    ASSERT_EQ(chmod(log.c_str(), 0644), 0);
    zembrik.SetEnv("HOME", home);
    zembrik.SetEnv("LOGS_DIRECTORY", "");
    zembrik.SetWorkingDirectory(home);
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(WaitForFileText(log, ReadyLine(port))) << zembrik.Stderr();
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    const std::string text = ReadFile(log);
    for (const std::string& closed :
         {records + " was open to other users; it is now yours alone (0700).",
          log + " was open to other users; it is now yours alone (0600)."}) {
        EXPECT_TRUE(Contains(text, closed)) << text;
    }
    const std::vector<std::pair<std::string, fs::perms>> modes = {
        {records, fs::perms::owner_all},
        {log, fs::perms::owner_read | fs::perms::owner_write},
        {zembrik.HistoryPath(), fs::perms::owner_read | fs::perms::owner_write}};
    for (const auto& [path, mode] : modes) {
        EXPECT_EQ(fs::status(path).permissions(), mode) << path;
    }
}

TEST_F(CommandLine, LogsDirectoryOfTheServiceManagerIsUsed) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings(settings);
    const std::string logs = zembrik.Dir().File("var-log-zembrik");
    fs::create_directories(logs);
    zembrik.SetEnv("LOGS_DIRECTORY", logs + ":" + zembrik.Dir().File("second"));
    ASSERT_TRUE(zembrik.Start());
    EXPECT_TRUE(WaitForFileText(logs + "/zb2.log", ReadyLine(port)));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(zembrik.LogPath()));
    EXPECT_FALSE(Contains(zembrik.Stderr(), "writing the log to")) << zembrik.Stderr();
}

}  // namespace
