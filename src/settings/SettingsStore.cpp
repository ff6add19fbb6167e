#include "settings/SettingsStore.h"

#include "settings/SettingsValues.h"

#include <array>
#include <optional>

namespace {

constexpr std::string_view mainKey = "\\software\\Zembrik 2.0";
constexpr std::string_view portListKey = "\\software\\Zembrik 2.0\\Portlist";
constexpr std::string_view options = "Options";
constexpr std::string_view defaultPortOptions = "DefPortOpts";
constexpr std::string_view windowPos = "WindowPos";
constexpr std::string_view fragments = "Fragments";

struct FirstRunPort {
    const char* number;
    const char* protocol;
};

// What a fresh installation watches, in slots 0 to 5.
constexpr std::array<FirstRunPort, 6> firstRunPorts{{
    {"139", "tcp"},
    {"138", "tcp"},
    {"137", "tcp"},
    {"129", "tcp"},
    {"53", "tcp"},
    {"19", "udp"},
}};

std::string PortKeyName(int slot) {
    return "port" + std::to_string(slot);
}

// Everything of the main key but the first-run flag; the window position from positionKey, which
// is the main key itself unless the settings file is read-only. Values out of their range take
// their defaults and say so in warnings.
void ReadSettings(platform::RegistryKey& key, platform::RegistryKey& positionKey,
                  AppSettings& settings, IgnoreList& ignoreList,
                  std::vector<std::string>& warnings) {
    settings.savewindowpos = ReadBool(key, options, "savewindowpos", false);
    settings.runminimized = ReadBool(key, options, "runminimized", false);
    settings.usesystray = ReadBool(key, options, "usesystray", false);
    settings.stayontop = ReadBool(key, options, "stayontop", false);
    settings.killportscan = ReadBool(key, options, "killportscan", false);
    // As many ports as can be watched at most; a window of up to a day catches the slowest scans.
    settings.scanports = ReadIntegerWithin(key, options, "scanports", 3, 0, slotCount, warnings);
    settings.scanseconds = ReadIntegerWithin(key, options, "scanseconds", 60, 1, 86400, warnings);
    settings.scanunproven = ReadBool(key, options, "scanunproven", false);
    settings.stealthscans = ReadBool(key, options, "stealthscans", true);
    settings.notify = ReadBool(key, options, "notify", true);
    settings.eventsfile = ReadText(key, options, "eventsfile", "");
    settings.metricsdir = ReadText(key, options, "metricsdir", "");
    settings.webhookurl = ReadText(key, options, "webhookurl", "");
    settings.webhookheader = ReadText(key, options, "webhookheader", "");
    settings.webhookformat = ReadText(key, options, "webhookformat", "json");
    settings.webhookcafile = ReadText(key, options, "webhookcafile", "");
    settings.machinename = ReadText(key, options, "machinename", "");
    settings.history = ReadBool(key, options, "history", true);
    settings.historyfile = ReadText(key, options, "historyfile", "");
    settings.historydays = ReadInteger(key, options, "historydays", 90);
    settings.historymaxmb = ReadInteger(key, options, "historymaxmb", 256);

    settings.defdisable = ReadBool(key, defaultPortOptions, "defdisable", false);
    settings.defcopyaddress = ReadBool(key, defaultPortOptions, "defcopyaddress", false);
    settings.defddelink = ReadBool(key, defaultPortOptions, "defddelink", false);
    settings.defplaysound = ReadBool(key, defaultPortOptions, "defplaysound", false);
    settings.defflashicon = ReadBool(key, defaultPortOptions, "defflashicon", false);
    settings.defsoundfile = ReadText(key, defaultPortOptions, "defsoundfile", "");
    settings.defdisablesecs = ReadWord(key, defaultPortOptions, "defdisablesecs", 60);
    settings.defddeservicename = ReadText(key, defaultPortOptions, "defddeservicename", "mirc");

    if (settings.savewindowpos) {
        settings.top = ReadInteger(positionKey, windowPos, "top", 0);
        settings.left = ReadInteger(positionKey, windowPos, "left", 0);
        settings.height = ReadInteger(positionKey, windowPos, "height", 0);
        settings.width = ReadInteger(positionKey, windowPos, "width", 0);
    }

    // Each fragment keeps its stored index, so a missing value leaves a gap.
    for (int i = 0; i < ignoreListSize; ++i) {
        ignoreList[i] = ReadText(key, fragments, "Frag" + std::to_string(i), "");
    }
    settings.changed = false;
}

void ReadPortList(platform::RegistryKey& key, PortList& slots, const AppSettings& settings) {
    for (int i = 0; i < slotCount; ++i) {
        PortConfiguration& slot = slots[i];
        const std::string section = PortKeyName(i);
        slot.usedefaults = ReadBool(key, section, "usedefaults", true);
        slot.port = ReadText(key, section, "number", "0");
        slot.protocol = ReadText(key, section, "protocol", "tcp");
        if (slot.usedefaults) {
            ApplyDefaults(slot, settings);  // the stored options are not read at all
            continue;
        }
        slot.disable = ReadBool(key, section, "disable", false);
        slot.copyaddress = ReadBool(key, section, "copyaddress", false);
        slot.flashicon = ReadBool(key, section, "flashicon", false);
        slot.playsound = ReadBool(key, section, "playsound", false);
        slot.ddelink = ReadBool(key, section, "ddelink", false);
        slot.disablesecs = ReadWord(key, section, "disablesecs", 0);
        slot.soundfile = ReadText(key, section, "soundfile", "");
    }
}

}  // namespace

SettingsStore::SettingsStore(std::string registryPath) : registry(std::move(registryPath)) {}

SettingsStore::SettingsStore(std::string registryPath, std::string statePath)
    : registry(std::move(registryPath), platform::Registry::Access::ReadOnly) {
    state.emplace(std::move(statePath));
}

bool SettingsStore::LoadSettings(AppSettings& settings, IgnoreList& ignoreList) {
    // Closed when it goes out of scope: a failure to save the first-run flag is then left to
    // the registry's warnings, and the start goes on with what was read.
    platform::RegistryKey key = OpenKey(mainKey);
    const bool firstRun = ReadBool(key, options, "firstrun", true);
    if (firstRun) {
        WriteBool(key, options, "firstrun", false);
    }
    std::optional<platform::RegistryKey> stateKey = OpenStateKey(false);
    ReadSettings(key, stateKey ? *stateKey : key, settings, ignoreList, valueWarnings);
    return firstRun;
}

void SettingsStore::LoadPortList(PortList& slots, const AppSettings& settings, bool& firstRun) {
    platform::RegistryKey key = OpenKey(portListKey);  // closed as in LoadSettings
    if (firstRun) {
        // Only these values are written: other values of slots 0 to 5 stay stored.
        for (int i = 0; i < static_cast<int>(firstRunPorts.size()); ++i) {
            key.WriteString(PortKeyName(i), "number", firstRunPorts[i].number);
            key.WriteString(PortKeyName(i), "protocol", firstRunPorts[i].protocol);
            WriteBool(key, PortKeyName(i), "usedefaults", true);
        }
        firstRun = false;
    }
    ReadPortList(key, slots, settings);
}

void SettingsStore::SaveSettings(const AppSettings& settings, const IgnoreList& ignoreList) {
    platform::RegistryKey key = OpenKey(mainKey);
    WriteBool(key, options, "savewindowpos", settings.savewindowpos);
    WriteBool(key, options, "runminimized", settings.runminimized);
    WriteBool(key, options, "usesystray", settings.usesystray);
    WriteBool(key, options, "stayontop", settings.stayontop);
    WriteBool(key, options, "killportscan", settings.killportscan);
    WriteInteger(key, options, "scanports", settings.scanports);
    WriteInteger(key, options, "scanseconds", settings.scanseconds);
    WriteBool(key, options, "scanunproven", settings.scanunproven);
    WriteBool(key, options, "stealthscans", settings.stealthscans);
    WriteBool(key, options, "notify", settings.notify);
    key.WriteString(options, "eventsfile", settings.eventsfile);
    key.WriteString(options, "metricsdir", settings.metricsdir);
    key.WriteString(options, "webhookurl", settings.webhookurl);
    key.WriteString(options, "webhookheader", settings.webhookheader);
    key.WriteString(options, "webhookformat", settings.webhookformat);
    key.WriteString(options, "webhookcafile", settings.webhookcafile);
    key.WriteString(options, "machinename", settings.machinename);
    WriteBool(key, options, "history", settings.history);
    key.WriteString(options, "historyfile", settings.historyfile);
    WriteInteger(key, options, "historydays", settings.historydays);
    WriteInteger(key, options, "historymaxmb", settings.historymaxmb);

    WriteBool(key, defaultPortOptions, "defdisable", settings.defdisable);
    WriteBool(key, defaultPortOptions, "defcopyaddress", settings.defcopyaddress);
    WriteBool(key, defaultPortOptions, "defddelink", settings.defddelink);
    WriteBool(key, defaultPortOptions, "defplaysound", settings.defplaysound);
    WriteBool(key, defaultPortOptions, "defflashicon", settings.defflashicon);
    key.WriteString(defaultPortOptions, "defsoundfile", settings.defsoundfile);
    WriteInteger(key, defaultPortOptions, "defdisablesecs", settings.defdisablesecs);
    key.WriteString(defaultPortOptions, "defddeservicename", settings.defddeservicename);

    // Without savewindowpos the position stored earlier stays as it was.
    if (settings.savewindowpos) {
        std::optional<platform::RegistryKey> stateKey = OpenStateKey(true);
        platform::RegistryKey& positionKey = stateKey ? *stateKey : key;
        WriteInteger(positionKey, windowPos, "top", settings.top);
        WriteInteger(positionKey, windowPos, "left", settings.left);
        WriteInteger(positionKey, windowPos, "height", settings.height);
        WriteInteger(positionKey, windowPos, "width", settings.width);
        if (stateKey) {
            stateKey->Close();
        }
    }

    // Rewritten whole, so fragments removed in the options dialog disappear.
    key.DeleteKey(fragments);
    for (int i = 0; i < ignoreListSize; ++i) {
        if (!ignoreList[i].empty()) {
            key.WriteString(fragments, "frag" + std::to_string(i), ignoreList[i]);
        }
    }
    key.Close();
}

void SettingsStore::SavePortList(const PortList& slots) {
    platform::RegistryKey key = OpenKey(portListKey);
    for (int i = 0; i < slotCount; ++i) {
        const PortConfiguration& slot = slots[i];
        const std::string section = PortKeyName(i);
        key.DeleteKey(section);
        if (!slot.IsAssigned()) {
            continue;
        }
        key.WriteString(section, "number", slot.port.View());
        key.WriteString(section, "protocol", slot.protocol.View());
        if (slot.usedefaults) {
            // The options come from the defaults current at the next load.
            WriteBool(key, section, "usedefaults", true);
            continue;
        }
        WriteBool(key, section, "disable", slot.disable);
        WriteBool(key, section, "copyaddress", slot.copyaddress);
        WriteBool(key, section, "flashicon", slot.flashicon);
        WriteBool(key, section, "playsound", slot.playsound);
        WriteBool(key, section, "ddelink", slot.ddelink);
        WriteInteger(key, section, "disablesecs", slot.disablesecs);
        key.WriteString(section, "soundfile", slot.soundfile);
        WriteBool(key, section, "usedefaults", false);
    }
    key.Close();
}

void SettingsStore::SaveConfiguration(const Configuration& configuration) {
    SaveSettings(configuration.settings, configuration.ignoreList);
    SavePortList(configuration.slots);
    platform::RegistryKey key = OpenKey(mainKey);
    if (ReadBool(key, options, "firstrun", true)) {
        WriteBool(key, options, "firstrun", false);
    }
    key.Close();
}

std::optional<Configuration> SettingsStore::ReadConfiguration(std::string& whyNot) {
    // Keys opened without create make no change, so nothing is written.
    whyNot = FileProblem();
    std::optional<platform::RegistryKey> key =
        whyNot.empty() ? registry.OpenKey(mainKey, false) : std::nullopt;
    if (whyNot.empty() && !key) {
        whyNot = "Settings file " + registry.FilePath() + " holds no settings";
    }
    if (!key) {
        // The registry's own warning on the file says what a start would do with it.
        registry.TakeWarnings();
        return std::nullopt;
    }
    Configuration configuration;
    std::optional<platform::RegistryKey> stateKey = OpenStateKey(false);
    std::vector<std::string> readWarnings;
    ReadSettings(*key, stateKey ? *stateKey : *key, configuration.settings,
                 configuration.ignoreList, readWarnings);
    key->Close();
    if (std::optional<platform::RegistryKey> ports = registry.OpenKey(portListKey, false)) {
        ReadPortList(*ports, configuration.slots, configuration.settings);
    } else {
        for (PortConfiguration& slot : configuration.slots) {
            ApplyDefaults(slot, configuration.settings);
        }
    }
    // A value of another kind than text is found only by reading it.
    whyNot = FileProblem();
    registry.TakeWarnings();
    if (!whyNot.empty()) {
        return std::nullopt;
    }
    // Only a configuration that is used has its values' warnings told.
    valueWarnings.insert(valueWarnings.end(), readWarnings.begin(), readWarnings.end());
    return configuration;
}

std::string SettingsStore::FileProblem() {
    const platform::Registry::FileCondition condition = registry.Condition();
    if (!condition.exists) {
        return "Settings file " + registry.FilePath() + " is missing";
    }
    if (!condition.fault.empty()) {
        return "Settings file " + registry.FilePath() + " " + condition.fault;
    }
    return {};
}

std::vector<std::string> SettingsStore::TakeWarnings() {
    std::vector<std::string> warnings = registry.TakeWarnings();
    for (std::string& warning : valueWarnings) {
        warnings.push_back(std::move(warning));
    }
    valueWarnings.clear();
    if (state) {
        for (std::string& warning : state->TakeWarnings()) {
            warnings.push_back(std::move(warning));
        }
    }
    return warnings;
}

platform::RegistryKey SettingsStore::OpenKey(std::string_view path) {
    // With create set, a key that cannot be had raises instead of giving nothing.
    return *registry.OpenKey(path, true);
}

std::optional<platform::RegistryKey> SettingsStore::OpenStateKey(bool create) {
    if (!state) {
        return std::nullopt;
    }
    return state->OpenKey(mainKey, create);
}
