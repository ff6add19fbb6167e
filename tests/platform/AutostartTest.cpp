// The login autostart entry: where it lives, that writing it gives a desktop entry the desktop
// accepts and removing it takes it away, and that failures name the file and the reason.
#include "platform/Autostart.h"

#include "support/FailureText.h"
#include "support/TempDir.h"

#include <QProcess>

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using ::testing::HasSubstr;

TEST(Autostart, TheEntryLivesUnderTheConfigHomeOrElseUnderHomeConfig) {
    ScopedEnv home("HOME", "/home/someone");
    struct Case {
        const char* configHome;
        const char* path;
    } cases[] = {
        {"/tmp/config", "/tmp/config/autostart/zembrik.desktop"},
        {"relative/config", "/home/someone/.config/autostart/zembrik.desktop"},
        {"", "/home/someone/.config/autostart/zembrik.desktop"},
    };
    for (const Case& c : cases) {
        ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(platform::AutostartEntryPath(), c.path) << "XDG_CONFIG_HOME=" << c.configHome;
    }
}

TEST(Autostart, WritingCreatesTheEntryAndRemovingTakesItAway) {
    TempDir dir;
    ScopedEnv configHome("XDG_CONFIG_HOME", dir.Path());
    const std::string entry = dir.File("autostart/zembrik.desktop");
    EXPECT_FALSE(platform::StartsAtLogin());

    platform::SetStartAtLogin(true);  // also creates the missing autostart directory
    EXPECT_TRUE(platform::StartsAtLogin());
    const std::string text = ReadFile(entry);
    for (const char* line :
         {"[Desktop Entry]\n", "Type=Application\n", "Name=Zembrik\n", "Exec=zembrik --minimized\n",
          "Icon=zembrik\n", "X-GNOME-Autostart-enabled=true\n", "Comment="}) {
        EXPECT_THAT(text, HasSubstr(line));
    }
    platform::SetStartAtLogin(true);  // writing it again keeps one entry
    EXPECT_EQ(ReadFile(entry), text);

    platform::SetStartAtLogin(false);
    EXPECT_FALSE(platform::StartsAtLogin());
    EXPECT_FALSE(std::filesystem::exists(entry));
    platform::SetStartAtLogin(false);  // nothing to remove is no failure
}

TEST(Autostart, TheWrittenEntryPassesTheDesktopEntryValidator) {
    if (!std::filesystem::exists("/usr/bin/desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate (package desktop-file-utils) is not installed";
    }
    TempDir dir;
    ScopedEnv configHome("XDG_CONFIG_HOME", dir.Path());
    platform::SetStartAtLogin(true);
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start("/usr/bin/desktop-file-validate",
                    {QString::fromStdString(platform::AutostartEntryPath())});
    ASSERT_TRUE(validator.waitForFinished(10000));
    const std::string complaints = validator.readAll().toStdString();
    EXPECT_EQ(validator.exitCode(), 0) << complaints;
    EXPECT_EQ(complaints, "");  // not even a hint
}

TEST(Autostart, FailuresNameTheEntryAndTheReason) {
    TempDir dir;
    // The config home is a file, so no autostart directory can be made inside it.
    WriteFile(dir.File("config"), "not a directory");
    {
        ScopedEnv configHome("XDG_CONFIG_HOME", dir.File("config"));
        const std::string failure =
            FailureText<platform::EAutostartError>([] { platform::SetStartAtLogin(true); });
        EXPECT_THAT(failure, HasSubstr("Autostart entry " + dir.File("config") +
                                       "/autostart/zembrik.desktop could not be written ("));
        EXPECT_FALSE(platform::StartsAtLogin());
    }
    // Something that is no file stands where the entry would be removed.
    ScopedEnv configHome("XDG_CONFIG_HOME", dir.Path());
    std::filesystem::create_directories(dir.File("autostart/zembrik.desktop/inside"));
    const std::string failure =
        FailureText<platform::EAutostartError>([] { platform::SetStartAtLogin(false); });
    EXPECT_THAT(failure, HasSubstr("zembrik.desktop could not be removed ("));
}

}  // namespace
