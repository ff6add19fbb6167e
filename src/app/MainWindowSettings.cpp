// The main window's settings through the program's life: loaded from the settings file as the
// window is made, saved as it closes, and applied by one step, Apply, behind a confirmed options
// dialog, a re-read of the settings file and an ignore entry added from the history window. The
// re-read is the service's stand-in for the options dialog (a service has no window to open it
// in), which `systemctl reload` asks for with SIGUSR1.
#include "app/MainWindowSettings.h"

#include "app/zbmu.h"
#include "desktop/TrayIcon.h"
#include "mirc/MircDDE.h"
#include "platform/ServiceNotify.h"
#include "settings/optionu.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <utility>

MainWindowSettings::MainWindowSettings(TZBMain& window, std::unique_ptr<SettingsStore> store)
    : window(window), store(std::move(store)) {}

WatchTables& MainWindowSettings::Tables() {
    return window.Watch().tables;
}

void MainWindowSettings::LoadAllSettings() {
    Configuration loaded;
    try {
        bool firstRun = store->LoadSettings(loaded.settings, loaded.ignoreList);
        store->LoadPortList(loaded.slots, loaded.settings, firstRun);
    } catch (const std::exception& e) {
        // A failed load ends at the failing value: what was read stays, the rest keeps its
        // defaults, and the program still comes up usable.
        loadWarnings.push_back(std::string("Settings could not be loaded: ") + e.what());
    }
    // No listener is open yet: the configuration is taken as it is, with nothing left to apply.
    window.Watch().Apply(loaded);
    window.Watch().NoteSettingsApplied();
    for (std::string& warning : store->TakeWarnings()) {
        loadWarnings.push_back(std::move(warning));
    }
    for (const std::string& warning : loadWarnings) {
        std::cerr << "zembrik: " << warning << '\n';
    }
}

void MainWindowSettings::LogLoadWarnings() {
    for (const std::string& warning : loadWarnings) {
        window.LogMessage(warning);
    }
    loadWarnings.clear();
}

void MainWindowSettings::SaveGeneralSettings() {
    try {
        if (settingsFileRefused) {
            // Only the whole configuration replaces a file that does not hold it: the general
            // settings alone would leave the next start without the ports that ran.
            store->SaveConfiguration(window.Watch().CurrentConfiguration());
        } else {
            store->SaveSettings(Tables().settings, Tables().ignoreList);
        }
    } catch (const std::exception& e) {
        const std::string message = std::string("Settings could not be saved: ") + e.what();
        std::cerr << "zembrik: " << message << '\n';
        window.LogMessage(message);
    }
    for (const std::string& warning : store->TakeWarnings()) {
        std::cerr << "zembrik: " << warning << '\n';
        window.LogMessage(warning);
    }
}

void MainWindowSettings::Apply(Configuration next) {
    window.Watch().Apply(next);
    window.Watch().Listeners().OpenChangedPorts();
    ApplyOptionsResult();
    window.Watch().StealthScans().Apply(Tables().settings.stealthscans);
}

void MainWindowSettings::ShowOptions() {
    // Minimised, there is no window for the dialog to hide behind.
    if (Tables().settings.stayontop && !window.Tray().ApplicationMinimized()) {
        window.SetStayOnTop(false);
    }
    if (window.Options->Execute(window.Watch().CurrentConfiguration()) == TOptions::mrOk) {
        settingsFileRefused = false;  // the dialog saved the whole configuration
        Apply(window.Options->Working());
    }
    if (Tables().settings.stayontop && !window.Tray().ApplicationMinimized()) {
        window.SetStayOnTop(true);
    }
}

bool MainWindowSettings::AddIgnoreEntry(const std::string& entry) {
    Configuration next = window.Watch().CurrentConfiguration();
    IgnoreList& list = next.ignoreList;
    const auto end = std::find(list.begin(), list.end(), std::string());
    if (end == list.end() || std::find(list.begin(), end, entry) != end) {
        return false;
    }
    *end = entry;
    // Taken as a confirmed options dialog is: applied, then saved.
    Apply(std::move(next));
    SaveGeneralSettings();
    return true;
}

bool MainWindowSettings::RemoveIgnoreEntry(const std::string& entry) {
    Configuration next = window.Watch().CurrentConfiguration();
    IgnoreList& list = next.ignoreList;
    const auto found = std::find(list.begin(), list.end(), entry);
    if (entry.empty() || found == list.end()) {
        return false;
    }
    // The entries after it move up, so the list keeps its empty places at the end.
    std::rotate(found, found + 1, list.end());
    list.back().clear();
    Apply(std::move(next));
    SaveGeneralSettings();
    return true;
}

void MainWindowSettings::ApplyOptionsResult() {
    const AppSettings& settings = Tables().settings;
    // The events file and notifications follow their settings whether or not a setting with an
    // effect on the window changed.
    window.Outputs().Apply(window.EventOutputSettings());
    if (!settings.changed) {
        return;
    }
    window.SetStayOnTop(settings.stayontop);
    window.TrayIcon->SetActive(settings.usesystray);
    if (!settings.usesystray && window.Tray().ApplicationMinimized()) {
        // Hidden in the tray until now: the program is found minimised on the task bar.
        window.showMinimized();
    }
    window.Watch().Listeners().ApplyDefaultDisable();
    if (TMircDDE* chatLink = window.ChatLink()) {
        chatLink->SetDDEService(settings.defddeservicename);
    }
    window.Watch().NoteSettingsApplied();
}

void MainWindowSettings::ReloadSettings() {
    // Before the Init timer the file was read a moment ago and no listener is open yet.
    if (!window.Started() || window.IsClosed()) {
        return;
    }
    platform::NotifyServiceReloading();
    window.LogMessage("Re-reading the settings file.");
    std::string whyNot;
    std::optional<Configuration> read;
    try {
        read = store->ReadConfiguration(whyNot);
    } catch (const std::exception& e) {
        whyNot = std::string("Settings could not be loaded: ") + e.what();
    }
    settingsFileRefused = !read;
    if (read) {
        for (const std::string& warning : store->TakeWarnings()) {
            window.LogMessage(warning);
        }
        Apply(std::move(*read));
    } else {
        // Applied, such a file would shut the user's ports for the defaults or the first-run
        // ports; the user fixes the file and asks again.
        window.LogMessage(whyNot + "; the running settings are kept");
    }
    // The reload's lines are in the file before the service manager hears it is done.
    window.Watch().eventLog.Flush();
    platform::NotifyServiceReady();
}
