// Re-reading the settings file at run time, the service's stand-in for the options dialog (a
// service has no window to open it in): `systemctl reload` sends SIGUSR1, and what the file
// now holds is applied through the same step as a confirmed dialog.
#include "app/zbmu.h"

#include "platform/ServiceNotify.h"
#include "settings/ConfirmedOptions.h"

#include <exception>

namespace {

// The general settings whose change the main window must act on (ApplyOptionsResult), the same
// ones whose change in the dialog marks the settings changed.
bool RunTimeSettingsDiffer(const AppSettings& live, const AppSettings& read) {
    return live.stayontop != read.stayontop || live.runminimized != read.runminimized ||
           live.usesystray != read.usesystray || live.savewindowpos != read.savewindowpos ||
           live.defdisable != read.defdisable || live.defdisablesecs != read.defdisablesecs ||
           live.defddeservicename != read.defddeservicename;
}

}  // namespace

void TZBMain::ReloadSettings() {
    // Before the Init timer the file was read a moment ago and no listener is open yet.
    if (!started || closed) {
        return;
    }
    platform::NotifyServiceReloading();
    LogMessage("Re-reading the settings file.");
    WatchTables& tables = watch.tables;
    TakeWorkingCopy(tables);
    IgnoreList ignoreList;
    bool readWhole = true;
    try {
        // The working slots keep their live listeners and run-time state; only their
        // configuration is read.
        bool firstRun = store->LoadSettings(tables.workingSettings, ignoreList);
        store->LoadPortList(tables.workingSlots, tables.workingSettings, firstRun);
    } catch (const std::exception& e) {
        LogMessage(std::string("Settings could not be loaded: ") + e.what());
        readWhole = false;
    }
    for (const std::string& warning : store->TakeWarnings()) {
        LogMessage(warning);
    }
    if (readWhole) {
        tables.workingSettings.changed =
            RunTimeSettingsDiffer(tables.settings, tables.workingSettings);
        for (int i = 0; i < slotCount; ++i) {
            const PortSlot& live = tables.slots[i];
            PortSlot& read = tables.workingSlots[i];
            read.changed = read.port != live.port || read.protocol != live.protocol;
        }
        tables.ignoreList = ignoreList;
        CommitConfirmedOptions(tables, watch.eventLog);
        watch.OpenChangedPorts();
        ApplyOptionsResult();
    }
    platform::NotifyServiceReady();
}
