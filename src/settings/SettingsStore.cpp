#include "settings/SettingsStore.h"

#include "config/SettingFields.h"
#include "settings/SettingsValues.h"

#include <array>
#include <optional>

namespace {

constexpr std::string_view mainKey = "\\software\\Zembrik 2.0";
constexpr std::string_view portListKey = "\\software\\Zembrik 2.0\\Portlist";
constexpr std::string_view options = "Options";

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

// Reads every value of fields into part. Values out of their range take their defaults and say
// so in warnings.
template <typename Part>
void ReadFields(platform::RegistryKey& key, std::string_view section,
                const std::vector<SettingField<Part>>& fields, Part& part,
                std::vector<std::string>& warnings) {
    for (const SettingField<Part>& field : fields) {
        ReadField(key, section.empty() ? field.section : section, field, part, warnings);
    }
}

template <typename Part>
void WriteFields(platform::RegistryKey& key, std::string_view section,
                 const std::vector<SettingField<Part>>& fields, const Part& part) {
    for (const SettingField<Part>& field : fields) {
        WriteField(key, section.empty() ? field.section : section, field, part);
    }
}

// Everything of the main key but the first-run flag; the window position from positionKey, which
// is the main key itself unless the settings file is read-only.
void ReadSettings(platform::RegistryKey& key, platform::RegistryKey& positionKey,
                  AppSettings& settings, IgnoreList& ignoreList,
                  std::vector<std::string>& warnings) {
    for (const SettingField<AppSettings>& field : GeneralSettingFields()) {
        if (field.section != windowPositionSection) {
            ReadField(key, field.section, field, settings, warnings);
        } else if (settings.savewindowpos) {
            ReadField(positionKey, field.section, field, settings, warnings);
        }
    }
    // Each fragment keeps its stored index, so a missing value leaves a gap. Names are compared
    // without regard to case; a warning about an entry names it "Frag<index>", as it always has.
    for (int i = 0; i < ignoreListSize; ++i) {
        ignoreList[i] = ReadText(key, ignoreListSection, "Frag" + std::to_string(i), "");
    }
    settings.changed = false;
}

void ReadPortList(platform::RegistryKey& key, PortList& slots, const AppSettings& settings,
                  std::vector<std::string>& warnings) {
    for (int i = 0; i < slotCount; ++i) {
        PortConfiguration& slot = slots[i];
        const std::string section = PortSection(i);
        ReadField(key, section, PortUsesDefaultsField(), slot, warnings);
        ReadFields(key, section, PortNameFields(), slot, warnings);
        if (slot.usedefaults) {
            ApplyDefaults(slot, settings);  // the stored options are not read at all
        } else {
            ReadFields(key, section, PortOptionFields(), slot, warnings);
        }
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
            PortConfiguration port;
            port.port = firstRunPorts[i].number;
            port.protocol = firstRunPorts[i].protocol;
            WriteFields(key, PortSection(i), PortNameFields(), port);
            WriteField(key, PortSection(i), PortUsesDefaultsField(), port);
        }
        firstRun = false;
    }
    ReadPortList(key, slots, settings, valueWarnings);
}

void SettingsStore::SaveSettings(const AppSettings& settings, const IgnoreList& ignoreList) {
    platform::RegistryKey key = OpenKey(mainKey);
    std::optional<platform::RegistryKey> stateKey =
        settings.savewindowpos ? OpenStateKey(true) : std::nullopt;
    for (const SettingField<AppSettings>& field : GeneralSettingFields()) {
        if (field.section != windowPositionSection) {
            WriteField(key, field.section, field, settings);
        } else if (settings.savewindowpos) {
            // Without savewindowpos the position stored earlier stays as it was.
            WriteField(stateKey ? *stateKey : key, field.section, field, settings);
        }
    }
    if (stateKey) {
        stateKey->Close();
    }

    // Rewritten whole, so fragments removed in the options dialog disappear.
    key.DeleteKey(ignoreListSection);
    for (int i = 0; i < ignoreListSize; ++i) {
        if (!ignoreList[i].empty()) {
            key.WriteString(ignoreListSection, IgnoreEntryName(i), ignoreList[i]);
        }
    }
    key.Close();
}

void SettingsStore::SavePortList(const PortList& slots) {
    platform::RegistryKey key = OpenKey(portListKey);
    for (int i = 0; i < slotCount; ++i) {
        const PortConfiguration& slot = slots[i];
        const std::string section = PortSection(i);
        key.DeleteKey(section);
        if (!slot.IsAssigned()) {
            continue;
        }
        WriteFields(key, section, PortNameFields(), slot);
        // With the defaults, the options come from the defaults current at the next load.
        if (!slot.usedefaults) {
            WriteFields(key, section, PortOptionFields(), slot);
        }
        WriteField(key, section, PortUsesDefaultsField(), slot);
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
        ReadPortList(*ports, configuration.slots, configuration.settings, readWarnings);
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
