/*
 * Tables of stored values, each entry naming a section, a key, the member it fills, its default
 * and, for some numbers, a range. Each table is built on its first call and kept for the rest of
 * the run, so callers may keep the references. Slot fields name no section, and the store keeps
 * them under PortSection(slot). Ignore entries are keyed by IgnoreEntryName within
 * ignoreListSection.
 */
#include "config/SettingFields.h"

namespace {

constexpr std::string_view options = "Options";
constexpr std::string_view defaultPortOptions = "DefPortOpts";
constexpr std::string_view noSection;  // a slot's values are kept in the slot's own section

using std::string_view_literals::operator""sv;

}  // namespace

const std::vector<SettingField<AppSettings>>& GeneralSettingFields() {
    using S = AppSettings;
    // A function-local static, so the table is built once, on first use, and initialised safely
    // even if two threads ask at once.
    static const std::vector<SettingField<AppSettings>> fields{
        {options, "savewindowpos", &S::savewindowpos, false},
        {options, "runminimized", &S::runminimized, false},
        {options, "usesystray", &S::usesystray, false},
        {options, "stayontop", &S::stayontop, false},
        {options, "killportscan", &S::killportscan, false},
        // As many ports as can be watched at most; a window of up to a day catches the slowest
        // scans.
        {options, "scanports", &S::scanports, 3, NumberRange{0, slotCount}},
        {options, "scanseconds", &S::scanseconds, 60, NumberRange{1, 86400}},
        {options, "scanunproven", &S::scanunproven, false},
        {options, "stealthscans", &S::stealthscans, true},
        {options, "notify", &S::notify, true},
        {options, "eventsfile", &S::eventsfile, ""sv},
        {options, "metricsdir", &S::metricsdir, ""sv},
        {options, "webhookurl", &S::webhookurl, ""sv},
        {options, "webhookheader", &S::webhookheader, ""sv},
        {options, "webhookformat", &S::webhookformat, "json"sv},
        {options, "webhookcafile", &S::webhookcafile, ""sv},
        {options, "machinename", &S::machinename, ""sv},
        {options, "history", &S::history, true},
        {options, "historyfile", &S::historyfile, ""sv},
        {options, "historydays", &S::historydays, 90},
        {options, "historymaxmb", &S::historymaxmb, 256},
        {defaultPortOptions, "defdisable", &S::defdisable, false},
        {defaultPortOptions, "defcopyaddress", &S::defcopyaddress, false},
        {defaultPortOptions, "defddelink", &S::defddelink, false},
        {defaultPortOptions, "defplaysound", &S::defplaysound, false},
        {defaultPortOptions, "defflashicon", &S::defflashicon, false},
        {defaultPortOptions, "defsoundfile", &S::defsoundfile, ""sv},
        {defaultPortOptions, "defdisablesecs", &S::defdisablesecs, 60},
        {defaultPortOptions, "defddeservicename", &S::defddeservicename, "mirc"sv},
        {windowPositionSection, "top", &S::top, 0},
        {windowPositionSection, "left", &S::left, 0},
        {windowPositionSection, "height", &S::height, 0},
        {windowPositionSection, "width", &S::width, 0},
    };
    return fields;
}

// The defaults make a new slot unassigned (port text "0") with protocol "tcp", the only text that
// means TCP.
const std::vector<SettingField<PortConfiguration>>& PortNameFields() {
    using P = PortConfiguration;
    static const std::vector<SettingField<PortConfiguration>> fields{
        {noSection, "number", &P::port, "0"sv},
        {noSection, "protocol", &P::protocol, "tcp"sv},
    };
    return fields;
}

// A slot's own options default to everything off, a disablesecs of 0 and no sound file; these
// differ from the general defaults, where defdisablesecs is 60.
const std::vector<SettingField<PortConfiguration>>& PortOptionFields() {
    using P = PortConfiguration;
    static const std::vector<SettingField<PortConfiguration>> fields{
        {noSection, "disable", &P::disable, false},
        {noSection, "copyaddress", &P::copyaddress, false},
        {noSection, "flashicon", &P::flashicon, false},
        {noSection, "playsound", &P::playsound, false},
        {noSection, "ddelink", &P::ddelink, false},
        {noSection, "disablesecs", &P::disablesecs, 0},
        {noSection, "soundfile", &P::soundfile, ""sv},
    };
    return fields;
}

// Kept apart from PortOptionFields because this value decides whether the slot's own options are
// stored at all.
const SettingField<PortConfiguration>& PortUsesDefaultsField() {
    static const SettingField<PortConfiguration> field{noSection, "usedefaults",
                                                       &PortConfiguration::usedefaults, true};
    return field;
}

// Slot 7, for example, is kept in section "port7".
std::string PortSection(int slot) {
    return "port" + std::to_string(slot);
}

// Entry 3, for example, is stored as "frag3".
std::string IgnoreEntryName(int index) {
    return "frag" + std::to_string(index);
}
