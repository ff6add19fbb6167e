/*
 * The settings are committed first, so that slots using the defaults get the new default options.
 * Then changed listeners are shut, and finally the slots are committed.
 */
#include "settings/ConfirmedOptions.h"

#include "net/BasicServerSocket.h"

void CommitConfirmedOptions(WatchTables& tables, EventLog& log) {
    CommitWorkingSettings(tables);

    for (PortSlot& slot : tables.workingSlots) {
        if (slot.usedefaults) {
            ApplyDefaults(slot, tables.settings);
        }
    }

    for (int i = 0; i < slotCount; ++i) {
        PortSlot& live = tables.slots[i];
        const PortSlot& working = tables.workingSlots[i];
        // This runs before CommitWorkingSlots, so live.port and live.server still belong to the
        // listener that is open now.
        if (working.active && working.changed && live.IsAssigned()) {
            log.LogMessage("Shutdown port " + live.port.Str() + " " + live.protocol.Str());
            live.server->Close();
            live.holding = false;  // the held connection was closed with the server
        }
    }

    CommitWorkingSlots(tables);
}
