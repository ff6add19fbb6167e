// The main window's settings through the program's life: loaded from the settings file as the
// window is made, saved as it closes, and applied by one step, Apply, whichever road a
// configuration comes by: a confirmed options dialog, a re-read of the settings file or an
// ignore entry added from the history window.
#pragma once

#include "config/Configuration.h"
#include "settings/SettingsStore.h"
#include "watch/SlotTable.h"

#include <memory>
#include <string>
#include <vector>

class TZBMain;

class MainWindowSettings {
  public:
    MainWindowSettings(TZBMain& window, std::unique_ptr<SettingsStore> store);

    SettingsStore& Store() { return *store; }

    // Loads the general settings, then the port list, into the watch's tables. A problem is said
    // on stderr at once and kept for the log, which is not open yet.
    void LoadAllSettings();
    // Says the problems found while loading in the log, once it is open.
    void LogLoadWarnings();
    // The general settings and the ignore list, or the whole configuration when the file was
    // refused by a reload (see ReloadSettings).
    void SaveGeneralSettings();

    // Runs the options dialog modally and applies a confirmed result.
    void ShowOptions();
    // Re-reads the settings file and applies it as a confirmed options dialog is applied: the
    // listeners of slots whose port or protocol changed are re-opened. Nothing is saved back.
    // A file that is missing, damaged or holds no settings is not used: the running
    // configuration stays and the log says why. Does nothing before the Init timer has run or
    // after closing.
    void ReloadSettings();
    // Takes a configuration into the running program: the live tables (shutting and re-opening
    // the listeners of changed slots), the events file and notifications, the tray icon,
    // stay-on-top, the disabled ports, the chat-client service name and the stealth-scan watch.
    void Apply(Configuration next);
    // Adds an entry (an address, a range) to the ignore list as an "Ok" in the options dialog
    // applies its list: through Apply, then saved. False when the list is full or holds it.
    bool AddIgnoreEntry(const std::string& entry);
    // Takes an entry off the ignore list the same way; false when the list does not hold it.
    bool RemoveIgnoreEntry(const std::string& entry);

  private:
    // The running configuration, in the watch's tables.
    WatchTables& Tables();
    // The window's half of applying a configuration; the watch opens the listeners.
    void ApplyOptionsResult();

    TZBMain& window;
    std::unique_ptr<SettingsStore> store;
    // Problems found while loading the settings, logged once the log file is open.
    std::vector<std::string> loadWarnings;
    // A reload found the settings file unusable and nothing was saved since: the file does not
    // hold the configuration that runs.
    bool settingsFileRefused = false;
};
