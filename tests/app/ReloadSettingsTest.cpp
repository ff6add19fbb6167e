// Re-reading the settings file in a running main window (what SIGUSR1 asks for), in-process
// with the real settings file and listeners on loopback: nothing before the Init timer, the
// general settings take effect as after a confirmed dialog, disabled ports follow the new
// defaults, a port given up is shut, and a complete file is left as it was written.
#include "app/zbmu.h"
#include "desktop/TrayIcon.h"
#include "net/BasicServerSocket.h"
#include "support/TempDir.h"
#include "watch/LoopbackPeers.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ReloadSettingsTest : public ::testing::Test {
  protected:
    ReloadSettingsTest() {
        std::filesystem::create_directories(runtimeDir);
        std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
    }

    static std::string MakeDir(const std::string& path) {
        std::filesystem::create_directories(path);
        return path;
    }

    // A settings file past its first run, with these TCP ports in slots 0 upwards.
    static std::string Settings(const std::vector<std::uint16_t>& ports,
                                const std::string& options = "", const std::string& defaults = "") {
        std::string text = "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n" + options +
                           "\n[software\\Zembrik 2.0\\DefPortOpts]\n" + defaults + "\n";
        for (std::size_t i = 0; i < ports.size(); ++i) {
            text += "[software\\Zembrik 2.0\\Portlist\\port" + std::to_string(i) +
                    "]\n\"number\"=\"" + std::to_string(ports[i]) +
                    "\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n\n";
        }
        return text;
    }

    void Start(const std::string& settings) {
        WriteFile(settingsPath, settings);
        main = std::make_unique<TZBMain>(std::make_unique<SettingsStore>(settingsPath));
        main->InitTimer();
    }

    std::vector<std::string> Logged() const {
        std::vector<std::string> messages;
        std::istringstream lines(ReadFile(dir.File("work/zb2.log")));
        for (std::string line; std::getline(lines, line);) {
            const auto stamp = line.find("] ");
            messages.push_back(line.substr(stamp + 2, line.size() - stamp - 3));  // no "\r"
        }
        return messages;
    }
    std::vector<std::string> LoggedSince(std::size_t first) const {
        const std::vector<std::string> all = Logged();
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }

    PortSlot& Live(int index) { return main->Watch().tables.slots[index]; }

    void DisableAsAnAttackWould(int index, int secondsLeft) {
        Live(index).disabled = true;
        Live(index).disableSecondsLeft = secondsLeft;
        Live(index).server->SetMaxConnections(0);
    }

    TempDir dir;
    std::string runtimeDir = dir.File("run");
    std::string settingsPath = dir.File("registry");
    ScopedWorkingDir work{MakeDir(dir.File("work"))};
    ScopedEnv tz{"TZ", "UTC"};
    ScopedEnv xdgRuntime{"XDG_RUNTIME_DIR", runtimeDir};
    std::unique_ptr<TZBMain> main;
};

TEST_F(ReloadSettingsTest, BeforeTheInitTimerNothingIsRead) {
    const std::uint16_t port = FreeLoopbackPort();
    WriteFile(settingsPath, Settings({port}));
    main = std::make_unique<TZBMain>(std::make_unique<SettingsStore>(settingsPath));
    WriteFile(settingsPath, Settings({}, "\"stayontop\"=\"1\"\n"));
    main->ReloadSettings();
    EXPECT_EQ(Live(0).port, std::to_string(port));
    EXPECT_FALSE(main->Watch().tables.settings.stayontop);
    EXPECT_FALSE(std::filesystem::exists(dir.File("work/zb2.log")));
}

TEST_F(ReloadSettingsTest, GeneralSettingsTakeEffectAndTheFileIsLeftAsWritten) {
    const std::uint16_t port = FreeLoopbackPort();
    Start(Settings({port}));
    // An edit by hand, with a comment that a rewrite of the file would lose.
    const std::string edited = "; edited for the reload\n" +
                               Settings({port}, "\"stayontop\"=\"1\"\n\"usesystray\"=\"1\"\n",
                                        "\"defddeservicename\"=\"otherchat\"\n");
    WriteFile(settingsPath, edited);
    main->ReloadSettings();
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(main->TrayIcon->Active());
    EXPECT_EQ(main->Watch().tables.settings.defddeservicename, "otherchat");
    EXPECT_EQ(ReadFile(settingsPath), edited);
}

TEST_F(ReloadSettingsTest, APortGivenUpIsShutAndTheOthersKeepListening) {
    const std::uint16_t kept = FreeLoopbackPort();
    const std::uint16_t dropped = FreeLoopbackPort();
    Start(Settings({kept, dropped}));
    const std::size_t before = Logged().size();
    WriteFile(settingsPath, Settings({kept}));
    main->ReloadSettings();
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Re-reading the settings file.",
                            "Shutdown port " + std::to_string(dropped) + " tcp"));
    EXPECT_FALSE(Live(1).IsAssigned());
    EXPECT_FALSE(TcpAttacker(dropped).Connected());
    EXPECT_TRUE(TcpAttacker(kept).Connected());
}

TEST_F(ReloadSettingsTest, DisabledPortsFollowChangedDefaultsOnly) {
    const std::uint16_t port = FreeLoopbackPort();
    Start(Settings({port}));
    DisableAsAnAttackWould(0, 50);
    std::size_t before = Logged().size();

    // Unchanged defaults leave a disabled port to its countdown (unlike a dialog's first Ok,
    // which the user may have confirmed to get the ports back).
    main->ReloadSettings();
    EXPECT_THAT(LoggedSince(before), ElementsAre("Re-reading the settings file."));
    EXPECT_TRUE(Live(0).disabled);
    EXPECT_EQ(Live(0).disableSecondsLeft, 50);

    before = Logged().size();
    WriteFile(settingsPath,
              Settings({port}, "", "\"defdisable\"=\"1\"\n\"defdisablesecs\"=\"30\"\n"));
    main->ReloadSettings();
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Re-reading the settings file.",
                            "Port " + std::to_string(port) + " is now disabled for 30 seconds."));
    EXPECT_EQ(Live(0).disableSecondsLeft, 30);
    EXPECT_FALSE(main->Watch().tables.settings.changed);
}

}  // namespace
