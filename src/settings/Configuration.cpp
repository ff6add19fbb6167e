#include "settings/Configuration.h"

#include "net/BasicServerSocket.h"

namespace {

// The general settings whose change the running program must act on beyond storing them, the
// same ones whose change in the options dialog marks the settings changed.
bool RunTimeSettingsDiffer(const AppSettings& live, const AppSettings& next) {
    return live.stayontop != next.stayontop || live.runminimized != next.runminimized ||
           live.usesystray != next.usesystray || live.savewindowpos != next.savewindowpos ||
           live.stealthscans != next.stealthscans || live.defdisable != next.defdisable ||
           live.defdisablesecs != next.defdisablesecs ||
           live.defddeservicename != next.defddeservicename;
}

}  // namespace

Configuration::Configuration() {
    for (PortConfiguration& slot : slots) {
        ApplyDefaults(slot, settings);
    }
}

Configuration RunningConfiguration(const WatchTables& tables) {
    Configuration configuration;
    configuration.settings = tables.settings;
    configuration.ignoreList = tables.ignoreList;
    for (int i = 0; i < slotCount; ++i) {
        configuration.slots[i] = tables.slots[i];
    }
    return configuration;
}

void InstallConfiguration(WatchTables& tables, const Configuration& configuration) {
    tables.settings = configuration.settings;
    tables.ignoreList = configuration.ignoreList;
    for (int i = 0; i < slotCount; ++i) {
        static_cast<PortConfiguration&>(tables.slots[i]) = configuration.slots[i];
    }
}

void CommitConfiguration(WatchTables& tables, EventLog& log, Configuration next) {
    next.settings.changed =
        next.settings.changed || RunTimeSettingsDiffer(tables.settings, next.settings);
    for (int i = 0; i < slotCount; ++i) {
        PortSlot& live = tables.slots[i];
        PortConfiguration& slot = next.slots[i];
        slot.changed = slot.changed || slot.port != live.port || slot.protocol != live.protocol;
        if (slot.usedefaults) {
            ApplyDefaults(slot, next.settings);
        }
        // Whether the listener is open is asked of the live slot: it may have been opened or
        // shut since the configuration was read or the dialog was opened.
        if (slot.changed && live.active && live.IsAssigned()) {
            log.LogMessage("Shutdown port " + live.port.Str() + " " + live.protocol.Str());
            live.server->Close();
            live.holding = false;  // the held connection was closed with the server
        }
    }
    InstallConfiguration(tables, next);
}
