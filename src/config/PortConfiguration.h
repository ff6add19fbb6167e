// What the settings file and the options dialog say about one of the 50 port slots. A slot's
// index (0 to 49) is its identity everywhere; a slot is unassigned exactly when its port text is
// "0". The stored names and defaults are in the tables of config/SettingFields.h.
#pragma once

#include "config/AppSettings.h"
#include "config/ShortString.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int slotCount = 50;

struct PortConfiguration {
    // Unassigned, using the default options (as they are before any settings are read).
    PortConfiguration();

    ShortString port;      // decimal text as typed; "0" = unassigned
    ShortString protocol;  // only the exact text "tcp" means TCP
    // The slot's own port options; a slot using the defaults holds a copy of them.
    bool disable;
    bool copyaddress;
    bool flashicon;
    bool playsound;
    bool ddelink;
    std::uint16_t disablesecs;
    std::string soundfile;
    bool usedefaults;
    bool changed = false;  // edited in the options dialog; its listener must be (re)opened

    bool IsAssigned() const { return port.View() != "0"; }
    // True when the port text is the plain decimal of port and the protocol text is protocol
    // exactly: the only form in which attacks find their slot.
    bool Holds(std::uint16_t port, std::string_view protocol) const;
};

using PortList = std::array<PortConfiguration, slotCount>;

// Copies the default port options of settings into the slot's option fields, by name.
void ApplyDefaults(PortConfiguration& slot, const AppSettings& settings);

// The lowest slot of a table of running slots or of slot configurations that holds port over
// protocol, or -1.
template <typename Slots>
int FindSlot(const Slots& table, std::uint16_t port, std::string_view protocol) {
    for (int i = 0; i < slotCount; ++i) {
        if (table[i].Holds(port, protocol)) {
            return i;
        }
    }
    return -1;
}
