// A real logrotate run with the shipped rotation, its paths turned to the test's directory and
// its reload to the SIGUSR1 that `systemctl reload` sends: the program opens zb2.log and the
// events file again, so lines after the rotation land in new files and none are lost.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include "support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Replaces every occurrence, resuming the search after the inserted text so that text is never
// scanned again, e.g. Replaced("a/x/a", "a", "bb") finds 0, then 5, giving "bb/x/bb".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(LogRotation, AfterLogrotateNewLinesGoToNewFiles) {
    // logrotate is looked up only in /usr/sbin and /sbin.
    if (QStandardPaths::findExecutable("logrotate", {"/usr/sbin", "/sbin"}).isEmpty()) {
        GTEST_SKIP() << "logrotate is not installed";
    }
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    WatchedProgram zembrik(setup);
    // A relative name puts the events file in the program's work directory, which the rewritten
    // rotation config then covers.
    zembrik.process.SetArguments({"--events", "events.jsonl"});
    ASSERT_TRUE(zembrik.Start());
    const std::string work = zembrik.process.WorkDir();
    {
        // A connection before the rotation gives the rotated files a line that must survive there.
        TcpAttacker before(static_cast<std::uint16_t>(port));
        ASSERT_TRUE(zembrik.process.WaitForLogLine("Connection: 127.0.0.1"));
    }

    const std::string shipped =
        ReadFile(std::string(ZEMBRIK_SOURCE_DIR) + "/packaging/logrotate/zembrik");
    // Without the reload command in the shipped file the replacement would do nothing and no
    // signal would reach the program.
    ASSERT_NE(shipped.find("systemctl reload zembrik.service"), std::string::npos);
    std::string config = Replaced(shipped, "/var/log/zembrik", work);
    config = Replaced(config, "systemctl reload zembrik.service",
                      "kill -USR1 " + std::to_string(zembrik.process.Pid()));
    const std::string configPath = zembrik.process.Dir().File("logrotate.conf");
    WriteFile(configPath, config);
    QProcess logrotate;
    logrotate.setProcessChannelMode(QProcess::MergedChannels);
    // -f rotates whatever the size or age, and -s keeps logrotate's state file in the test
    // directory.
    logrotate.start(QStandardPaths::findExecutable("logrotate", {"/usr/sbin", "/sbin"}),
                    {"-f", "-s", QString::fromStdString(zembrik.process.Dir().File("state")),
                     QString::fromStdString(configPath)});
    ASSERT_TRUE(logrotate.waitForFinished(30000));
    ASSERT_EQ(logrotate.exitCode(), 0) << logrotate.readAll().toStdString();

    // The reload that logrotate sent is logged in the new file.
    ASSERT_TRUE(zembrik.process.WaitForLogLine("Re-reading the settings file."));
    {
        // A second connection after the reopen must land in the new zb2.log.
        TcpAttacker after(static_cast<std::uint16_t>(port));
        ASSERT_TRUE(zembrik.process.WaitForLogLine("Connection: 127.0.0.1"));
    }
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    // Rotation renames each file with a .1 suffix, so the old lines are read from there.
    const std::string rotatedLog = ReadFile(work + "/zb2.log.1");
    const std::string newLog = ReadFile(work + "/zb2.log");
    EXPECT_NE(rotatedLog.find("Connection: 127.0.0.1"), std::string::npos) << rotatedLog;
    EXPECT_EQ(rotatedLog.find("Re-reading the settings file."), std::string::npos);
    EXPECT_NE(newLog.find("Connection: 127.0.0.1"), std::string::npos) << newLog;
    EXPECT_NE(newLog.find("Shutdown port"), std::string::npos) << newLog;

    const std::string rotatedEvents = ReadFile(work + "/events.jsonl.1");
    const std::string newEvents = ReadFile(work + "/events.jsonl");
    EXPECT_NE(rotatedEvents.find("\"event\":\"connection\""), std::string::npos) << rotatedEvents;
    EXPECT_NE(newEvents.find("\"event\":\"connection\""), std::string::npos) << newEvents;
    EXPECT_NE(newEvents.find("\"event\":\"stop\""), std::string::npos) << newEvents;
    // The stop event is written after the reopen, so it appears in the new events file only.
    EXPECT_EQ(rotatedEvents.find("\"event\":\"stop\""), std::string::npos);
}

}  // namespace
