// A confirmed options dialog and a re-read settings file go through one step into the running
// program: the same change made both ways has the same effects on the stealth-scan watch,
// notifications, the events file, the listeners and the ignore entries.
#include "app/MainWindowFixture.h"
#include "app/zbmu.h"
#include "net/Resolver.h"
#include "net/ScriptedResolver.h"
#include "watch/LoopbackPeers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// What a change did to the running program.
struct Effects {
    std::vector<std::string> logged;  // since the change, without the reload's own line
    bool capturing = false;           // the packet watcher runs
    bool notificationsOn = false;
    std::string eventsFile;
    std::vector<std::string> slots;  // "port protocol open|shut" of the first slots
    IgnoreList ignoreList;

    friend bool operator==(const Effects&, const Effects&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Effects& e) {
        out << "logged:";
        for (const std::string& line : e.logged) {
            out << " [" << line << "]";
        }
        out << " capturing: " << e.capturing << " notifications: " << e.notificationsOn
            << " events file: " << e.eventsFile << " slots:";
        for (const std::string& slot : e.slots) {
            out << " [" << slot << "]";
        }
        out << " ignore:";
        for (const std::string& entry : e.ignoreList) {
            if (!entry.empty()) {
                out << " " << entry;
            }
        }
        return out;
    }
};

// One change, as the user makes it in the dialog and as a person writes it into the file.
struct Change {
    const char* name;
    std::string before;                         // the settings file at start
    std::function<void(TOptions&)> inDialog;    // before "Ok"
    std::string after;                          // the settings file as edited by hand
    std::function<void(const Effects&)> check;  // that the change took effect at all
};

class ConfigurationRoadsTest : public MainWindowFixture {
  protected:
    ConfigurationRoadsTest() { SetResolver(resolver); }
    ~ConfigurationRoadsTest() override {
        main.reset();
        SetResolver(nullptr);
    }

    Effects ThroughDialog(const Change& change) {
        return Run(change, [&] {
            RunOptions([&](TOptions& dialog) {
                change.inDialog(dialog);
                PressOk(dialog);
            });
        });
    }

    Effects ThroughReload(const Change& change) {
        return Run(change, [&] {
            WriteFile(settingsPath, change.after);
            main->Settings().ReloadSettings();
        });
    }

    Effects Run(const Change& change, const std::function<void()>& apply) {
        WriteFile(settingsPath, change.before);
        Start();
        const std::size_t before = Logged().size();
        apply();
        Effects effects;
        for (std::string& line : LoggedSince(before)) {
            if (line != "Re-reading the settings file.") {
                effects.logged.push_back(std::move(line));
            }
        }
        effects.capturing = main->Watch().StealthScans().Running();
        effects.notificationsOn = main->Outputs().NotificationsOn();
        effects.eventsFile = main->Outputs().EventsFilePath();
        for (int i = 0; i < 3; ++i) {
            const bool open = Live(i).configuration.IsAssigned() && Live(i).active;
            effects.slots.push_back(Live(i).configuration.port.Str() + " " +
                                    Live(i).configuration.protocol.Str() +
                                    (open ? " open" : " shut"));
        }
        effects.ignoreList = main->Watch().tables.ignoreList;
        main.reset();
        return effects;
    }

    static void AddIgnoreEntry(TOptions& dialog, const QString& entry) {
        dialog.PageControl->setCurrentIndex(2);
        TypeText(dialog.FragEdit, entry);
        ClickControl(dialog.FAddBrn);
    }

    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.Path()};  // where "Ok" keeps the login entry
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
};

TEST_F(ConfigurationRoadsTest, TheDialogAndAReloadHaveTheSameEffects) {
    const std::uint16_t kept = FreeLoopbackPort();
    const std::uint16_t given = FreeLoopbackPort();
    const std::uint16_t taken = FreeLoopbackPort();
    const std::string events = dir.File("events.jsonl");
    const std::string udpSlot = "[software\\Zembrik 2.0\\Portlist\\port1]\n\"number\"=\"" +
                                std::to_string(taken) +
                                "\"\n\"protocol\"=\"udp\"\n\"usedefaults\"=\"1\"\n";
    const Change changes[] = {
        {"stealth scans off", Settings({kept}),
         [](TOptions& dialog) { ClickControl(dialog.cbDetectStealthScans); },
         Settings({kept}, "\"stealthscans\"=\"0\"\n"),
         [](const Effects& e) { EXPECT_FALSE(e.capturing); }},
        // Where capture is refused, the attempt shows as the line saying so.
        {"stealth scans on", Settings({kept}, "\"stealthscans\"=\"0\"\n"),
         [](TOptions& dialog) { ClickControl(dialog.cbDetectStealthScans); },
         Settings({kept}, "\"stealthscans\"=\"1\"\n"),
         [](const Effects& e) {
             if (!e.capturing) {
                 EXPECT_THAT(e.logged, Contains(StartsWith("Stealth scan detection is off: ")));
             }
         }},
        {"notifications off", Settings({kept}),
         [](TOptions& dialog) { ClickControl(dialog.cbShowNotifications); },
         Settings({kept}, "\"notify\"=\"0\"\n"),
         [](const Effects& e) { EXPECT_FALSE(e.notificationsOn); }},
        // The dialog has no control for it; the confirmed copy carries what it was given.
        {"events file", Settings({kept}),
         [&](TOptions& dialog) { dialog.Working().settings.eventsfile = events; },
         Settings({kept}, "\"eventsfile\"=\"" + events + "\"\n"),
         [&](const Effects& e) { EXPECT_EQ(e.eventsFile, events); }},
        {"ports", Settings({kept, given}),
         [&](TOptions& dialog) {
             dialog.PageControl->setCurrentIndex(1);
             ClickLine(dialog.SlotList, 1);
             TypeText(dialog.PortEdit, QString::number(taken));
             TypeText(dialog.ProtocolCombo->lineEdit(), "udp");
             ClickControl(dialog.AddPortBtn);
         },
         Settings({kept}) + udpSlot,
         [&](const Effects& e) {
             EXPECT_THAT(e.logged,
                         ElementsAre("Shutdown port " + std::to_string(given) + " tcp",
                                     "Ready using port " + std::to_string(taken) + " udp"));
             EXPECT_THAT(e.slots, ElementsAre(std::to_string(kept) + " tcp open",
                                              std::to_string(taken) + " udp open", "0 tcp shut"));
         }},
        {"ignore entries", Settings({kept}),
         [](TOptions& dialog) {
             AddIgnoreEntry(dialog, "192.168.0.0/16");
             AddIgnoreEntry(dialog, "2001:db8::/32");
         },
         Settings({kept}) + "[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"192.168.0.0/16\"\n"
                            "\"frag1\"=\"2001:db8::/32\"\n",
         [](const Effects& e) {
             EXPECT_EQ(e.ignoreList[0], "192.168.0.0/16");
             EXPECT_EQ(e.ignoreList[1], "2001:db8::/32");
             EXPECT_EQ(e.ignoreList[2], "");
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const Effects dialog = ThroughDialog(change);
        const Effects reload = ThroughReload(change);
        change.check(dialog);
        EXPECT_EQ(dialog, reload);
    }
}

}  // namespace
