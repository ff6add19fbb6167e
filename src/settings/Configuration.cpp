#include "settings/Configuration.h"

#include "watch/PortListeners.h"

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

void CommitConfiguration(WatchTables& tables, PortListeners& listeners, Configuration next) {
    next.settings.changed =
        next.settings.changed || RunTimeSettingsDiffer(tables.settings, next.settings);
    for (int i = 0; i < slotCount; ++i) {
        PortSlot& live = tables.slots[i];
        PortConfiguration& slot = next.slots[i];
        slot.changed = slot.changed || slot.port != live.port || slot.protocol != live.protocol;
        if (slot.usedefaults) {
            ApplyDefaults(slot, next.settings);
        }
        // Before the slot takes its new port: the listener shut is the one open now.
        if (slot.changed) {
            listeners.ShutChangedPort(i);
        }
    }
    InstallConfiguration(tables, next);
}
