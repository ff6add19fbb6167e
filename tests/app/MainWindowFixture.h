// The main window in-process over a temporary directory of its own: a private runtime
// directory, the real settings file, "zb2.log" in a working directory of its own and time stamps
// in UTC. Tests seed the settings file, start the window as the Init timer would and read back
// what it logged.
#pragma once

#include "app/zbmu.h"
#include "settings/DialogInput.h"
#include "settings/optionu.h"
#include "support/TempDir.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class MainWindowFixture : public ::testing::Test {
  protected:
    MainWindowFixture() {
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
    void Seed(const std::vector<std::uint16_t>& ports, const std::string& options = "",
              const std::string& defaults = "") {
        WriteFile(settingsPath, Settings(ports, options, defaults));
    }

    // Starts the main window as the Init timer would.
    void Start(const StartOptions& options = {}) {
        main = std::make_unique<TZBMain>(std::make_unique<SettingsStore>(settingsPath), options);
        main->InitTimer();
    }

    // Everything the event log said so far, without the time stamps.
    std::vector<std::string> Logged() const {
        std::vector<std::string> messages;
        if (main) {
            main->Watch().eventLog.Flush();
        }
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

    // ShowOptions with the user's actions; the script ends the dialog with "Ok" or "Cancel".
    void RunOptions(const std::function<void(TOptions&)>& script) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            TOptions& dialog = *main->Options;
            script(dialog);
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                dialog.reject();
            }
        });
        main->Settings().ShowOptions();
        EXPECT_TRUE(ran);
    }

    static void PressOk(TOptions& dialog) { ClickControl(dialog.OkBtn); }

    PortSlot& Live(int index) { return main->Watch().tables.slots[index]; }

    // The port is disabled as an attack on a port with the disable option leaves it.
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
