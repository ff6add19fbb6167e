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

namespace {

// What the options dialog edits: port, protocol, options, use of the defaults and the changed
// mark. The server and the run-time state stay as they are.
void CopySlotConfiguration(PortSlot& to, const PortSlot& from) {
    to.port = from.port;
    to.protocol = from.protocol;
    to.disable = from.disable;
    to.copyaddress = from.copyaddress;
    to.flashicon = from.flashicon;
    to.playsound = from.playsound;
    to.ddelink = from.ddelink;
    to.disablesecs = from.disablesecs;
    to.soundfile = from.soundfile;
    to.usedefaults = from.usedefaults;
    to.changed = from.changed;
}

}  // namespace

void CommitWorkingSlots(WatchTables& tables) {
    for (int i = 0; i < slotCount; ++i) {
        CopySlotConfiguration(tables.slots[i], tables.workingSlots[i]);
    }
}

bool DdeLinkWanted(const WatchTables& tables) {
    return tables.settings.defddelink ||
           std::any_of(tables.slots.begin(), tables.slots.end(),
                       [](const PortSlot& slot) { return slot.ddelink; });
}
