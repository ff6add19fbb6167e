// The program's whole configuration in the current user's registry: the general settings, the
// default port options, the window position, the ignore fragments and the port list, each value
// with its default. Each operation opens its key, goes through its values in a fixed order and
// closes the key, which saves what was written. A load reads every value it can: a value that
// cannot be read takes its default, and a failure to save the first-run values does not stop
// it; both show among the warnings. A registry failure while saving ends the save at that value
// and propagates as platform::ERegistryException; what was written before stays.
#pragma once

#include "platform/Registry.h"
#include "config/Configuration.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SettingsStore {
  public:
    explicit SettingsStore(std::string registryPath = platform::DefaultRegistryPath());
    // Settings from a file the program never writes (an administrator's, in /etc). What the
    // program saves for itself, the window position, goes to the file at statePath instead.
    SettingsStore(std::string registryPath, std::string statePath);

    // Fills the settings and the ignore list; returns the first-run flag, which is stored as
    // done at once. Fails only when the settings key can be neither read nor created.
    bool LoadSettings(AppSettings& settings, IgnoreList& ignoreList);
    // Fills the configuration of every slot; when firstRun is set, first writes the six
    // first-run ports over slots 0 to 5, then clears it. Needs the settings loaded, for the
    // default port options.
    void LoadPortList(PortList& slots, const AppSettings& settings, bool& firstRun);
    void SaveSettings(const AppSettings& settings, const IgnoreList& ignoreList);
    void SavePortList(const PortList& slots);
    // Saves the settings and the port list, and marks the first run done where the file lost
    // that mark (deleted or emptied while the program ran), so that the next start does not
    // write the first-run ports over slots 0 to 5.
    void SaveConfiguration(const Configuration& configuration);

    // Reads the whole configuration for a program that runs already, writing nothing and
    // running no first-run step. Gives nothing, with the reason in whyNot ("Settings file PATH
    // is missing", "... holds no settings", "... is damaged (...)"), when the file is missing,
    // cannot be read, is damaged anywhere, or holds none of our settings: a running program
    // must not trade its configuration for the defaults a start would take in their place.
    std::optional<Configuration> ReadConfiguration(std::string& whyNot);

    // Warnings about the settings file itself (unreadable, damaged, kept as a copy, not saved)
    // and about values out of their range, each once, for the caller to log. A re-read that
    // gives a configuration leaves the warnings of its values here.
    std::vector<std::string> TakeWarnings();

  private:
    platform::RegistryKey OpenKey(std::string_view path);
    // Why the file as read cannot be used whole, or an empty text.
    std::string FileProblem();
    // The program's key in the state file, where the window position is kept when the settings
    // file is read-only. Nothing without a state file, or when the key is missing and not to be
    // created: the position is then the one kept with the settings.
    std::optional<platform::RegistryKey> OpenStateKey(bool create);

    platform::Registry registry;
    std::optional<platform::Registry> state;
    std::vector<std::string> valueWarnings;
};
