// The stand-in for the current user's registry: one plain-text file a person can read, by
// default $XDG_CONFIG_HOME/zembrik/registry. Keys are opened by their path below
// HKEY_CURRENT_USER and hold string values; names are compared without regard to case.
//
// The file is read when a key is opened and it changed on disk since it was last read, unless
// changes of ours are still waiting to be saved. Changes are saved, replacing the file
// atomically, when a key is closed. A file that cannot be read or is damaged never stops the
// program: it reads as far as it can (an unreadable one as empty), a warning says so, and the
// file is kept as a copy before it is first replaced; a file of which no copy can be kept is
// never replaced. A value the program reads that is not a text counts as damage too.
#pragma once

#include "platform/RegistryFile.h"
#include "platform/RegistryImage.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Every failure of the registry: "Failed to create key %s", "Failed to set data for '%s'",
// "Failed to get data for '%s'", "Invalid data type for '%s'".
class ERegistryException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// $XDG_CONFIG_HOME/zembrik/registry, or ~/.config/zembrik/registry.
std::string DefaultRegistryPath();

class RegistryKey;

class Registry {
  public:
    // A read-only registry is never written to its file: an administrator's file in /etc keeps
    // its comments and layout. What the program writes into it stays in memory, until the file
    // changes on disk and is read again.
    enum class Access { ReadWrite, ReadOnly };

    explicit Registry(std::string filePath, Access access = Access::ReadWrite);
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::string& FilePath() const { return filePath; }

    // Opens a key by its path below HKEY_CURRENT_USER ("\software\Example"). With create a
    // missing key is made (failing with "Failed to create key %s"); without it a missing key
    // gives nothing. Keys must be closed before the registry is destroyed.
    std::optional<RegistryKey> OpenKey(std::string_view path, bool create);

    // Warnings about the file itself since the last call, each once, for the caller to show:
    // unreadable or damaged, kept as a copy, could not be saved.
    std::vector<std::string> TakeWarnings();

    // The file as last read (read again first when it changed on disk), for a caller that must
    // not act on a file it cannot use whole.
    struct FileCondition {
        bool exists = false;
        // What is wrong with it, to follow "Settings file PATH " ("is damaged (...)"); empty
        // when it is sound. A value of another kind than text found by a read counts too.
        std::string fault;
    };
    FileCondition Condition();

  private:
    friend class RegistryKey;

    void RereadIfChanged();
    // Reports a value of another kind than text that was read, and leaves it out of the image,
    // so that the file replacing this one no longer holds it (the copy kept of it does).
    void DropUnreadableValue(const std::string& keyPath, std::string_view name);
    void KeepCopyOfDamagedFile();
    // Adds a warning unless the same one is still waiting to be taken.
    void Warn(std::string warning);
    // Called before each change: the first change after a save makes sure the file's directory
    // exists, so that a change that cannot be saved fails where it is made.
    void BeginChange(const std::string& failureText);
    void SaveChanges();

    std::string filePath;
    Access access;
    RegistryImage image;
    std::optional<FileIdentity> knownFile;  // what the image was read from or saved as
    std::string fileFault;                  // of the file the image was read from
    bool keepDamagedCopy = false;
    bool changed = false;
    std::string saveFailureText;  // what a failed save reports: the first unsaved change
    std::vector<std::string> warnings;
};

// An open key. Each value operation names a sub-key of it ("" for the key itself), so a key can
// be used like a file of sections. A key whose own key was deleted, or that was closed, fails
// with "Failed to get data for '%s'" or "Failed to set data for '%s'".
class RegistryKey {
  public:
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&&) = delete;
    // Closes the key; a failure to save is then reported only as a warning of the registry.
    ~RegistryKey();

    const std::string& Path() const { return path; }

    // The string value, or nothing when the sub-key or the value is missing. A value of another
    // kind fails with "Invalid data type for '%s'", is reported as damage once and reads as
    // missing from then on.
    std::optional<std::string> ReadString(std::string_view subKey, std::string_view name);
    bool ValueExists(std::string_view subKey, std::string_view name) const;
    // Creates the sub-key when missing ("Failed to create key %s") and sets the value ("Failed
    // to set data for '%s'"; also for a text holding a NUL character, which cannot be stored).
    void WriteString(std::string_view subKey, std::string_view name, std::string_view value);
    // Deletes the sub-key with all its sub-keys and values; a missing sub-key is no error.
    void DeleteKey(std::string_view subKey);
    // Saves the registry's changes; failing with the text of the first change not saved.
    void Close();

  private:
    friend class Registry;
    RegistryKey(Registry& registry, std::string path);

    bool Usable() const;
    // The full path of a sub-key, or nothing when subKey is not a valid key name.
    std::optional<std::string> SubKeyPath(std::string_view subKey) const;

    Registry* registry;  // null once closed
    std::string path;
};

}  // namespace platform
