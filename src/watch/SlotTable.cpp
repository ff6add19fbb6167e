/*
 * Helpers over the live slot tables: they find an attacked slot, tell whether a TCP slot's
 * listener takes connections, and decide whether the chat-client link is wanted. The constructor
 * applies the default settings to every slot.
 */
#include "watch/SlotTable.h"

#include "net/BasicServerSocket.h"

#include <algorithm>

int FindAttackedSlot(const SlotTable& slots, std::uint16_t localPort, std::string_view protocol) {
    // Port 0 returns -1 without a search, so even a slot configured for port 0 is never found this
    // way.
    return localPort == 0 ? -1 : FindSlot(slots, localPort, protocol);
}

bool IsOpenTcpSlot(const PortSlot& slot) {
    return slot.IsAssigned() && slot.protocol.View() == "tcp" && slot.active && !slot.disabled &&
           slot.server != nullptr && slot.server->Listening();
}

WatchTables::WatchTables() {
    for (PortSlot& slot : slots) {
        ApplyDefaults(slot, settings);
    }
}

bool DdeLinkWanted(const WatchTables& tables) {
    return tables.settings.defddelink ||
           std::any_of(tables.slots.begin(), tables.slots.end(),
                       [](const PortSlot& slot) { return slot.ddelink; });
}
