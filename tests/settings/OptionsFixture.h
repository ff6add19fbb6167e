// The options dialog in-process, as the main window uses it: the port watch with its slot
// servers and tables (real sockets on loopback, a scripted resolver, the watch's timers kept
// still), the real settings file in a temporary directory and a main window to stand beside.
// Input errors, help topics and the sound-file dialog are recorded instead of shown; the tests
// that check the real boxes put them back.
#pragma once

#include "settings/optionu.h"
#include "watch/LoopbackPeers.h"
#include "watch/PortWatch.h"
#include "watch/RecordingView.h"

#include "net/ScriptedResolver.h"
#include "support/TempDir.h"

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;

class OptionsFixture : public testing::Test {
  protected:
    OptionsFixture();
    ~OptionsFixture() override;

    // What ShowOptions does before the dialog: the working copy; then the dialog is shown
    // (without a modal loop of its own, so the test drives it).
    void ShowDialog();
    // Clicks "Ok" and commits the confirmed configuration to the watch as the main window's
    // Apply does; the listeners of changed slots are left shut for the main window to open.
    void ClickOk();
    void ClickCancel();
    void Click(QAbstractButton* button);
    // Clicks the slot's line on the "Advanced Port Options" page.
    void SelectSlot(int index);
    // Replaces the edit's text by typing, key by key, as a user does.
    void Type(QLineEdit* edit, const QString& text);
    // Replaces the protocol box's text by typing.
    void TypeProtocol(const QString& text);
    // Types the port and protocol for the selected slot and clicks "Add/Modify Port".
    void AddPort(const QString& port, const QString& protocol = "tcp");

    PortSlot& Live(int index) { return watch.tables.slots[index]; }
    PortConfiguration& Working(int index) { return dialog.Working().slots[index]; }
    // Gives the live slot a free loopback port; its options stay the defaults.
    PortSlot& AssignLive(int index, const std::string& protocol = "tcp");
    static std::uint16_t PortNumber(const PortSlot& slot);
    // True when a TCP connection to the port is taken (a listener is there).
    static bool Listening(std::uint16_t port);

    std::string SettingsText() const { return ReadFile(settingsPath); }
    std::vector<std::string> Messages() const { return view.Messages(); }
    int CountOf(const std::string& message) const;

    TempDir dir;
    // The login autostart entry goes into the temporary directory too.
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.Path()};
    std::string settingsPath = dir.File("registry");
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    RecordingView view;
    PortWatch watch{view};
    SettingsStore store{settingsPath};
    QWidget mainWindow;
    TOptions dialog{&mainWindow, store, watch.eventLog, "help.html"};

    std::vector<QString> shownMessages;
    std::vector<int> helpTopics;
    QString soundChoice;  // what the sound-file dialog "picks"; empty = cancelled
};
