// Re-reading the settings file in a running main window (what SIGUSR1 asks for), in-process
// with the real settings file and listeners on loopback: nothing before the Init timer, the
// general settings take effect as after a confirmed dialog, disabled ports follow the new
// defaults, a port given up is shut, a complete file is left as it was written, and a file
// that cannot be used changes nothing.
#include "app/MainWindowFixture.h"
#include "app/zbmu.h"
#include "desktop/TrayIcon.h"
#include "net/BasicServerSocket.h"
#include "watch/LoopbackPeers.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ReloadSettingsTest = MainWindowFixture;

TEST_F(ReloadSettingsTest, BeforeTheInitTimerNothingIsRead) {
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port});
    main = std::make_unique<TZBMain>(std::make_unique<SettingsStore>(settingsPath));
    Seed({}, "\"stayontop\"=\"1\"\n");
    main->Settings().ReloadSettings();
    EXPECT_EQ(Live(0).configuration.port, std::to_string(port));
    EXPECT_FALSE(main->Watch().tables.settings.stayontop);
    EXPECT_FALSE(std::filesystem::exists(dir.File("work/zb2.log")));
}

TEST_F(ReloadSettingsTest, GeneralSettingsTakeEffectAndTheFileIsLeftAsWritten) {
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port});
    Start();
    // An edit by hand, with a comment that a rewrite of the file would lose.
    const std::string edited = "; edited for the reload\n" +
                               Settings({port}, "\"stayontop\"=\"1\"\n\"usesystray\"=\"1\"\n",
                                        "\"defddeservicename\"=\"otherchat\"\n");
    WriteFile(settingsPath, edited);
    main->Settings().ReloadSettings();
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(main->TrayIcon->Active());
    EXPECT_EQ(main->Watch().tables.settings.defddeservicename, "otherchat");
    EXPECT_EQ(ReadFile(settingsPath), edited);
}

TEST_F(ReloadSettingsTest, TheSenderRuleFollowsTheFileAndAValueOutOfRangeIsSaidInTheLog) {
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port});
    Start();
    std::size_t before = Logged().size();
    Seed({port}, "\"scanports\"=\"5\"\n\"scanseconds\"=\"600\"\n");
    main->Settings().ReloadSettings();
    EXPECT_THAT(LoggedSince(before), ElementsAre("Re-reading the settings file."));
    EXPECT_EQ(main->Watch().tables.settings.scanports, 5);
    EXPECT_EQ(main->Watch().tables.settings.scanseconds, 600);

    before = Logged().size();
    Seed({port}, "\"scanports\"=\"500\"\n\"scanseconds\"=\"600\"\n");
    main->Settings().ReloadSettings();
    EXPECT_THAT(
        LoggedSince(before),
        ElementsAre("Re-reading the settings file.",
                    "Setting \"scanports\" is \"500\", not a number from 0 to 50; using 3"));
    EXPECT_EQ(main->Watch().tables.settings.scanports, 3);
    EXPECT_EQ(main->Watch().tables.settings.scanseconds, 600);
}

TEST_F(ReloadSettingsTest, APortGivenUpIsShutAndTheOthersKeepListening) {
    const std::uint16_t kept = FreeLoopbackPort();
    const std::uint16_t dropped = FreeLoopbackPort();
    Seed({kept, dropped});
    Start();
    const std::size_t before = Logged().size();
    Seed({kept});
    main->Settings().ReloadSettings();
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Re-reading the settings file.",
                            "Shutdown port " + std::to_string(dropped) + " tcp"));
    EXPECT_FALSE(Live(1).configuration.IsAssigned());
    EXPECT_FALSE(TcpAttacker(dropped).Connected());
    EXPECT_TRUE(TcpAttacker(kept).Connected());
}

TEST_F(ReloadSettingsTest, DisabledPortsFollowChangedDefaultsOnly) {
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port});
    Start();
    DisableAsAnAttackWould(0, 50);
    std::size_t before = Logged().size();

    // Unchanged defaults leave a disabled port to its countdown (unlike a dialog's first Ok,
    // which the user may have confirmed to get the ports back).
    main->Settings().ReloadSettings();
    EXPECT_THAT(LoggedSince(before), ElementsAre("Re-reading the settings file."));
    EXPECT_TRUE(Live(0).disabled);
    EXPECT_EQ(Live(0).disableSecondsLeft, 50);

    before = Logged().size();
    WriteFile(settingsPath,
              Settings({port}, "", "\"defdisable\"=\"1\"\n\"defdisablesecs\"=\"30\"\n"));
    main->Settings().ReloadSettings();
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Re-reading the settings file.",
                            "Port " + std::to_string(port) + " is now disabled for 30 seconds."));
    EXPECT_EQ(Live(0).disableSecondsLeft, 30);
    EXPECT_FALSE(main->Watch().tables.settings.changed);
}

// After a file that could not be used, the next usable one is applied as usual.
TEST_F(ReloadSettingsTest, AnUnusableFileChangesNothingAndTheNextGoodOneIsApplied) {
    const std::uint16_t first = FreeLoopbackPort();
    const std::uint16_t second = FreeLoopbackPort();
    Seed({first});
    Start();
    std::size_t before = Logged().size();
    WriteFile(settingsPath, "");
    main->Settings().ReloadSettings();
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Re-reading the settings file.",
                            "Settings file " + settingsPath +
                                " holds no settings; the running settings are kept"));
    EXPECT_EQ(Live(0).configuration.port, std::to_string(first));
    EXPECT_TRUE(TcpAttacker(first).Connected());
    EXPECT_EQ(ReadFile(settingsPath), "");

    before = Logged().size();
    Seed({second});
    main->Settings().ReloadSettings();
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Re-reading the settings file.",
                            "Shutdown port " + std::to_string(first) + " tcp",
                            "Ready using port " + std::to_string(second) + " tcp"));
    EXPECT_TRUE(TcpAttacker(second).Connected());
}

}  // namespace
