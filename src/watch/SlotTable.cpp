#include "watch/SlotTable.h"

#include "net/BasicServerSocket.h"

#include <algorithm>
#include <charconv>

bool PortConfiguration::Holds(std::uint16_t number, std::string_view protocolText) const {
    char digits[8];
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
    return port == std::string_view(digits, end - digits) && protocol == protocolText;
}

int FindAttackedSlot(const SlotTable& slots, std::uint16_t localPort, std::string_view protocol) {
    return localPort == 0 ? -1 : FindSlot(slots, localPort, protocol);
}

bool IsOpenTcpSlot(const PortSlot& slot) {
    return slot.IsAssigned() && slot.protocol.View() == "tcp" && slot.active && !slot.disabled &&
           slot.server != nullptr && slot.server->Listening();
}

void ApplyDefaults(PortConfiguration& slot, const AppSettings& settings) {
    slot.disable = settings.defdisable;
    slot.copyaddress = settings.defcopyaddress;
    slot.flashicon = settings.defflashicon;
    slot.playsound = settings.defplaysound;
    slot.ddelink = settings.defddelink;
    slot.disablesecs = settings.defdisablesecs;
    slot.soundfile = settings.defsoundfile;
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
