// What a start's command line changes in the main window, in-process with the real settings
// and log files in a temporary directory: a minimised start with and without a tray, the log
// in another directory, and the documents the menus open (through a stand-in xdg-open that
// records what it was asked to open).
#include "app/MainWindowFixture.h"
#include "app/zbmu.h"
#include "desktop/TrayIcon.h"
#include "support/TempDir.h"

#include <QSystemTrayIcon>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

class StartOptionsTest : public MainWindowFixture {
  protected:
    // Puts an xdg-open first on the PATH that appends its argument to a file, and returns
    // that file's path.
    std::string RecordOpenedDocuments() {
        const std::string bin = MakeDir(dir.File("bin"));
        const std::string record = dir.File("opened");
        WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        path.emplace("PATH", bin + ":" + std::getenv("PATH"));
        return record;
    }

    // Waits for the stand-in xdg-open to have run count times; its lines.
    static std::string WaitForOpened(const std::string& record, int count = 1) {
        for (int i = 0; i < 500; ++i) {
            const std::string text = ReadFile(record);
            if (std::count(text.begin(), text.end(), '\n') >= count) {
                return text;
            }
            QThread::msleep(10);
        }
        return ReadFile(record);
    }

    std::optional<ScopedEnv> path;
};

TEST_F(StartOptionsTest, MinimizedWithoutTheTrayStartsMinimizedOnTheTaskBar) {
    Seed({});
    Start({.minimized = true, .logDir = {}, .eventsFile = {}, .historyFile = {}});
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMinimized());
    EXPECT_FALSE(main->TrayIcon->Active());
    main->close();
    // A start option, not a setting.
    EXPECT_NE(ReadFile(settingsPath).find("\"runminimized\"=\"0\""), std::string::npos);
}

TEST_F(StartOptionsTest, MinimizedWhereTheDesktopHasNoTrayStaysFindableOnTheTaskBar) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has none";
    Seed({}, "\"usesystray\"=\"1\"\n");
    Start({.minimized = true, .logDir = {}, .eventsFile = {}, .historyFile = {}});
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMinimized());
}

TEST_F(StartOptionsTest, WithoutMinimizedTheWindowComesUpNormally) {
    Seed({}, "\"usesystray\"=\"1\"\n");
    Start({});
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());
}

TEST_F(StartOptionsTest, TheLogIsWrittenAndOpenedInTheLogDirectory) {
    const std::string record = RecordOpenedDocuments();
    const std::string logDir = MakeDir(dir.File("logs"));
    Seed({});
    Start({.minimized = false, .logDir = logDir, .eventsFile = {}, .historyFile = {}});
    main->LogMessage("where am I");
    main->Watch().eventLog.Flush();
    EXPECT_NE(ReadFile(logDir + "/zb2.log").find("] where am I\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.File("work/zb2.log")));
    main->Commands().Logs1Click();
    EXPECT_EQ(WaitForOpened(record), logDir + "/zb2.log\n");
}

TEST_F(StartOptionsTest, HelpAndDocumentsOpenFromTheShippedDocumentsWhereverTheWorkingDirectory) {
    const std::string record = RecordOpenedDocuments();
    Seed({});
    Start({});
    // Run from the build directory, the source tree's documents are the shipped ones.
    const fs::path docs = fs::path(ZEMBRIK_SOURCE_DIR) / "docs";
    main->Commands().HelponZembrik1Click();
    EXPECT_EQ(WaitForOpened(record), "file://" + (docs / "help.html").string() + "#topic-10\n");
    main->Commands().ReadMe1Click();
    EXPECT_EQ(WaitForOpened(record, 2), "file://" + (docs / "help.html").string() + "#topic-10\n" +
                                            (docs / "readme.txt").string() + "\n");
}

}  // namespace
