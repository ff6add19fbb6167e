// Applying a configuration to the running program, the one step behind both a confirmed options
// dialog and a re-read of the settings file, and the re-read itself: the service's stand-in for
// the options dialog (a service has no window to open it in), which `systemctl reload` asks for
// with SIGUSR1.
#include "app/zbmu.h"

#include "desktop/TrayIcon.h"
#include "mirc/MircDDE.h"
#include "platform/ServiceNotify.h"

#include <exception>
#include <optional>

void TZBMain::Apply(Configuration next) {
    CommitConfiguration(watch.tables, watch.Listeners(), std::move(next));
    watch.Listeners().OpenChangedPorts();
    ApplyOptionsResult();
    watch.StealthScans().Apply(watch.tables.settings.stealthscans);
}

void TZBMain::ApplyOptionsResult() {
    AppSettings& settings = watch.tables.settings;
    // The events file and notifications follow their settings whether or not a setting with an
    // effect on the window changed.
    eventOutputs.Apply(EventOutputSettings());
    if (!settings.changed) {
        return;
    }
    SetStayOnTop(settings.stayontop);
    TrayIcon->SetActive(settings.usesystray);
    if (!settings.usesystray && applicationMinimized) {
        // Hidden in the tray until now: the program is found minimised on the task bar.
        showMinimized();
    }
    watch.Listeners().ApplyDefaultDisable();
    if (mircDde) {
        mircDde->SetDDEService(settings.defddeservicename);
    }
    settings.changed = false;
}

void TZBMain::ReloadSettings() {
    // Before the Init timer the file was read a moment ago and no listener is open yet.
    if (!started || closed) {
        return;
    }
    platform::NotifyServiceReloading();
    LogMessage("Re-reading the settings file.");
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
            LogMessage(warning);
        }
        Apply(std::move(*read));
    } else {
        // Applied, such a file would shut the user's ports for the defaults or the first-run
        // ports; the user fixes the file and asks again.
        LogMessage(whyNot + "; the running settings are kept");
    }
    platform::NotifyServiceReady();
}
