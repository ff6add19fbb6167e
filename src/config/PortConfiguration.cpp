/*
 * Sets a slot's defaults from the field tables, matches a slot by the exact text of its port and
 * protocol, and copies the general default port options into a slot.
 */
#include "config/PortConfiguration.h"

#include "config/SettingFields.h"

#include <charconv>
#include <iterator>

PortConfiguration::PortConfiguration() {
    for (const auto* fields : {&PortNameFields(), &PortOptionFields()}) {
        for (const SettingField<PortConfiguration>& field : *fields) {
            SetDefault(*this, field);
        }
    }
    // usedefaults is in neither table, so it gets its default of true on its own; a new slot
    // therefore uses the defaults.
    SetDefault(*this, PortUsesDefaultsField());
}

bool PortConfiguration::Holds(std::uint16_t number, std::string_view protocolText) const {
    char digits[8];
    // Eight characters hold the at most five digits of a 16-bit number: port 80 gives "80", so a
    // slot typed as "080" does not hold port 80.
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
    return port == std::string_view(digits, end - digits) && protocol == protocolText;
}

// Only the seven option fields are copied; port, protocol, usedefaults and changed stay as they
// are.
void ApplyDefaults(PortConfiguration& slot, const AppSettings& settings) {
    slot.disable = settings.defdisable;
    slot.copyaddress = settings.defcopyaddress;
    slot.flashicon = settings.defflashicon;
    slot.playsound = settings.defplaysound;
    slot.ddelink = settings.defddelink;
    slot.disablesecs = settings.defdisablesecs;
    slot.soundfile = settings.defsoundfile;
}
