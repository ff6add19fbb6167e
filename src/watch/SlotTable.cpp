#include "watch/SlotTable.h"

#include <algorithm>
#include <charconv>

int FindSlot(const SlotTable& table, std::uint16_t port, std::string_view protocol) {
    char digits[8];
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), port);
    const std::string_view portText(digits, end - digits);
    for (int i = 0; i < slotCount; ++i) {
        if (table[i].port == portText && table[i].protocol == protocol) {
            return i;
        }
    }
    return -1;
}

void ApplyDefaults(PortSlot& slot, const AppSettings& settings) {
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
    workingSlots = slots;
    workingSettings = settings;
}

void TakeWorkingCopy(WatchTables& tables) {
    tables.workingSlots = tables.slots;
    tables.workingSettings = tables.settings;
}

void CommitWorkingSettings(WatchTables& tables) {
    tables.settings = tables.workingSettings;
}

void CommitWorkingSlots(WatchTables& tables) {
    tables.slots = tables.workingSlots;
}

bool DdeLinkWanted(const WatchTables& tables) {
    return tables.settings.defddelink ||
           std::any_of(tables.slots.begin(), tables.slots.end(),
                       [](const PortSlot& slot) { return slot.ddelink; });
}
