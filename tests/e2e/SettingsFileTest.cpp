// The real program with a settings file that is not as it wrote it: a value of another kind
// costs only that value, temporary files left by a killed save are cleaned up at start, and a
// read-only file (the system service's, in /etc) is never written, not even at exit.
#include "e2e/ZembrikProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts lines holding the text, so a line holding it twice still counts once.
int LinesHolding(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

TEST(SettingsFile, AValueOfAnotherKindCostsOnlyThatValue) {
    const int port = FreePort();
    // Every value is quoted except savewindowpos, which is given as a dword, so that one value is
    // of another kind.
    const std::string seeded =
        "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
        "\"savewindowpos\"=dword:00000001\n\"killportscan\"=\"1\"\n"
        "[software\\Zembrik 2.0\\DefPortOpts]\n\"defddelink\"=\"1\"\n\"defdisablesecs\"=\"30\"\n"
        "\"defsoundfile\"=\"alarm.wav\"\n\"defddeservicename\"=\"nochat\"\n"
        "[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"10.\"\n\"frag1\"=\"192.0.2.\"\n"
        "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"" +
        std::to_string(port) + "\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n";
    ZembrikProcess zembrik;
    zembrik.SeedSettings(seeded);
    ASSERT_TRUE(zembrik.Start());
    // The port's Ready line shows the port list after the odd value was still taken.
    ASSERT_TRUE(zembrik.WaitForLogLine("Ready using port " + std::to_string(port) + " tcp"));
    ASSERT_EQ(zembrik.StopWithSignal(SIGTERM), 0);

    const std::vector<std::string> log = zembrik.LogMessages();
    // The odd value is reported exactly once, while no line says the file as a whole failed or
    // that no ports were set.
    EXPECT_EQ(LinesHolding(log, "Invalid data type for 'savewindowpos'"), 1);
    EXPECT_EQ(LinesHolding(log, "could not be loaded"), 0);
    EXPECT_EQ(LinesHolding(log, "No ports have been configured."), 0);
    EXPECT_THAT(zembrik.Stderr(), HasSubstr("Invalid data type for 'savewindowpos'"));

    const std::string saved = zembrik.SettingsText();
    // savewindowpos comes back as "0" and every other value as seeded, the fragments in their
    // order.
    for (const char* kept :
         {"\"savewindowpos\"=\"0\"", "\"killportscan\"=\"1\"", "\"defddelink\"=\"1\"",
          "\"defdisablesecs\"=\"30\"", "\"defsoundfile\"=\"alarm.wav\"",
          "\"defddeservicename\"=\"nochat\"",
          "[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"10.\"\n\"frag1\"=\"192.0.2.\"\n",
          "[software\\Zembrik 2.0\\Portlist\\port0]\n"}) {
        EXPECT_THAT(saved, HasSubstr(kept));
    }
    // No dword remains anywhere, so the odd value was rewritten in the quoted form.
    EXPECT_THAT(saved, Not(HasSubstr("dword")));
    // The file as seeded is kept unchanged beside the settings under the .damaged suffix.
    EXPECT_EQ(ReadFile(zembrik.SettingsPath() + ".damaged"), seeded);
}

TEST(SettingsFile, TemporaryFilesOfAKilledSaveAreRemovedAtStart) {
    ZembrikProcess zembrik;
    zembrik.SeedSettings("[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n");
    const std::string stale = zembrik.SettingsPath() + ".k3Pq9Z";
    const std::string another = zembrik.SettingsPath() + ".notes";
    for (const std::string& file : {stale, another}) {
        WriteFile(file, "[software\\Zembrik 2.0\\Options]\n");
        // Both files are back-dated an hour, so age does not tell them apart; only the name
        // decides which one is removed.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    ASSERT_TRUE(zembrik.Start());
    // The seeded file has no port list, so this line marks that start has finished.
    ASSERT_TRUE(zembrik.WaitForLogLine("No ports have been configured."));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(another));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
}

TEST(SettingsFile, AReadOnlyFileIsReadAndReloadedButNeverWritten) {
    const int port = FreePort();
    const int changedPort = FreePort();
    const auto settings = [](int watched) {
        // The leading comment line makes any rewrite by the program show up in the exact
        // comparison below.
        return "; the administrator's notes\n"
               "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n\"savewindowpos\"=\"1\"\n"
               "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"" +
               std::to_string(watched) + "\"\n\"protocol\"=\"tcp\"\n";
    };
    ZembrikProcess zembrik;
    const std::string config = zembrik.Dir().File("etc-registry");
    WriteFile(config, settings(port));
    const std::string stateDirectory = zembrik.Dir().File("state");
    // What the program keeps for itself is looked for under this directory at the end.
    zembrik.SetEnv("STATE_DIRECTORY", stateDirectory);
    zembrik.SetArguments({"--config", config, "--config-read-only"});
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(zembrik.WaitForLogLine("Ready using port " + std::to_string(port) + " tcp"));

    // The administrator's edit is taken on reload, and stays as written.
    WriteFile(config, settings(changedPort));
    // Taken right after the edit, so the comparison below catches even a rewrite with the same
    // content.
    const fs::file_time_type edited = fs::last_write_time(config);
    kill(static_cast<pid_t>(zembrik.Pid()), SIGUSR1);
    ASSERT_TRUE(zembrik.WaitForLogLine("Ready using port " + std::to_string(changedPort) + " tcp"));
    ASSERT_EQ(zembrik.StopWithSignal(SIGTERM), 0);

    EXPECT_EQ(ReadFile(config), settings(changedPort));
    EXPECT_EQ(fs::last_write_time(config), edited);
    // The default settings file is not created either.
    EXPECT_FALSE(fs::exists(zembrik.SettingsPath()));
    // What the program keeps for itself went to the state directory.
    EXPECT_THAT(ReadFile(stateDirectory + "/state"),
                HasSubstr("[software\\Zembrik 2.0\\WindowPos]"));
    // No save failure is reported, so the read-only file is left out of the save rather than
    // failing it.
    EXPECT_THAT(zembrik.Stderr(), Not(HasSubstr("could not be saved")));
}

}  // namespace
