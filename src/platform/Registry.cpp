/*
 * Keeps an in-memory image of the settings file and hands out RegistryKey handles onto key paths
 * within it. Each public entry rereads the file when its identity changed, unless unsaved changes
 * are pending. A write first calls BeginChange, which marks the registry changed; closing a key
 * (explicitly or in its destructor) calls SaveChanges, which writes the whole image over the file.
 * A damaged file is copied aside before it is overwritten. Problems become deduplicated warnings
 * that the caller collects with TakeWarnings.
 */
#include "platform/Registry.h"

#include "platform/RegistryText.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

namespace platform {
namespace {

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    // If the entry does not fit this buffer the lookup fails and an empty string is returned, so
    // the path becomes "/.config/zembrik/registry".
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
        return found->pw_dir;
    }
    return {};
}

std::string CouldNotSave(const std::string& path, const std::string& reason) {
    return "Settings file " + path + " could not be saved (" + reason + ")";
}

std::string SetDataFailed(std::string_view name) {
    return "Failed to set data for '" + std::string(name) + "'";
}

}  // namespace

std::string DefaultRegistryPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    const std::string base =
        configHome && configHome[0] == '/' ? configHome : HomeDirectory() + "/.config";
    return base + "/zembrik/registry";
}

Registry::Registry(std::string filePath, Access access)
    : filePath(std::move(filePath)), access(access) {}

std::optional<RegistryKey> Registry::OpenKey(std::string_view path, bool create) {
    RereadIfChanged();
    const std::optional<std::string> normalized = NormalizeKeyPath(path);
    // An unnormalizable path throws only when the caller asked to create it; a plain lookup just
    // finds nothing.
    if (!normalized) {
        if (create) {
            throw ERegistryException("Failed to create key " + std::string(path));
        }
        return std::nullopt;
    }
    if (!image.KeyExists(*normalized)) {
        if (!create) {
            return std::nullopt;
        }
        // BeginChange comes first, so a directory that cannot be made throws before the image is
        // altered.
        BeginChange("Failed to create key " + *normalized);
        image.CreateKey(*normalized);
    }
    return RegistryKey(*this, *normalized);
}

std::vector<std::string> Registry::TakeWarnings() {
    // Each warning is handed out once; the list starts empty again.
    return std::exchange(warnings, {});
}

void Registry::RereadIfChanged() {
    if (changed) {
        return;  // our unsaved changes stand until they are saved
    }
    // No known file yet means this is the first read.
    if (!knownFile && access == Access::ReadWrite) {
        // The first read comes at the program's start, when no save of ours can be under way.
        RemoveStaleTemporaryFiles(filePath);
    }
    const FileIdentity current = IdentifyFile(filePath);
    if (knownFile == current) {
        return;
    }
    RegistryFileContents contents = ReadRegistryFile(filePath);
    image = std::move(contents.image);
    knownFile = current;
    fileFault = contents.fault;
    // Any fault means the damaged original is copied aside before the next save overwrites it.
    keepDamagedCopy = !fileFault.empty();
    if (keepDamagedCopy) {
        Warn("Settings file " + filePath + " " + contents.fault + "; " + contents.consequence);
    }
}

Registry::FileCondition Registry::Condition() {
    RereadIfChanged();
    return {knownFile && knownFile->exists, fileFault};
}

void Registry::DropUnreadableValue(const std::string& keyPath, std::string_view name) {
    const std::string fault =
        "is damaged (Invalid data type for '" + std::string(name) + "' in " + keyPath + ")";
    Warn("Settings file " + filePath + " " + fault +
         "; the value is skipped and its setting takes its default");
    // Only the first fault is kept as the file's condition.
    if (fileFault.empty()) {
        fileFault = fault;
    }
    keepDamagedCopy = true;
    // Removing the value makes later reads find nothing, so the setting falls back to its default.
    image.RemoveValue(keyPath, name);
}

void Registry::Warn(std::string warning) {
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
        warnings.push_back(std::move(warning));
    }
}

void Registry::BeginChange(const std::string& failureText) {
    // Nothing is pending for a read-only file, so it is read again whenever it changes.
    if (changed || access == Access::ReadOnly) {
        return;
    }
    try {
        // The directory is made at the first change, so a failure is reported to the writer
        // instead of only at close.
        CreateFileDirectory(filePath);
    } catch (const std::exception& e) {
        Warn(CouldNotSave(filePath, e.what()));
        throw ERegistryException(failureText);
    }
    changed = true;
    // Only the first change since the last save names what failed if saving fails; later changes
    // return early above.
    saveFailureText = failureText;
}

void Registry::SaveChanges() {
    if (!changed) {
        return;
    }
    try {
        // If no copy can be kept, this throws, the file is not replaced, and the changes stay
        // pending.
        if (keepDamagedCopy) {
            KeepCopyOfDamagedFile();
        }
        ReplaceFile(filePath, FormatRegistryText(image));
    } catch (const std::exception& e) {
        // The changes stay pending, so the next close tries again.
        Warn(CouldNotSave(filePath, e.what()));
        throw ERegistryException(saveFailureText);
    }
    changed = false;
    // Recording the identity of the file just written keeps the next RereadIfChanged from reading
    // it back.
    knownFile = IdentifyFile(filePath);
    fileFault.clear();  // the file is now what we wrote
}

// A damaged or unreadable file may still hold settings a person wants back, so it is replaced
// only once a copy of it is kept.
void Registry::KeepCopyOfDamagedFile() {
    std::string copy;
    try {
        copy = KeepDamagedCopy(filePath);
    } catch (const std::exception& e) {
        throw std::runtime_error(
            std::string("it is left as it is, since no copy of it could be kept: ") + e.what());
    }
    keepDamagedCopy = false;
    // An empty copy name adds no warning.
    if (!copy.empty()) {
        Warn("Settings file " + filePath + " was damaged; it is kept as " + copy);
    }
}

RegistryKey::RegistryKey(Registry& registry, std::string path)
    : registry(&registry), path(std::move(path)) {}

// The moved-from key has no registry, so its destructor saves nothing and only one save happens.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : registry(std::exchange(other.registry, nullptr)), path(std::move(other.path)) {}

RegistryKey::~RegistryKey() {
    try {
        // Close saves the changes and may throw; a destructor must not let that escape.
        Close();
    } catch (const ERegistryException&) {
        // The registry holds a warning with the reason, and the changes for its next save.
    }
}

std::optional<std::string> RegistryKey::ReadString(std::string_view subKey, std::string_view name) {
    if (!Usable()) {
        throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
    }
    const std::optional<std::string> keyPath = SubKeyPath(subKey);
    // A subKey that does not normalize counts as a missing value.
    const RegistryValue* value = keyPath ? registry->image.FindValue(*keyPath, name) : nullptr;
    if (!value) {
        return std::nullopt;
    }
    // The wrong kind is dropped before throwing, so reading the same name again gives nullopt.
    if (value->kind != RegistryValue::Kind::String) {
        registry->DropUnreadableValue(*keyPath, name);
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    }
    return value->data;
}

bool RegistryKey::ValueExists(std::string_view subKey, std::string_view name) const {
    if (!Usable()) {
        return false;
    }
    const std::optional<std::string> keyPath = SubKeyPath(subKey);
    return keyPath && registry->image.FindValue(*keyPath, name);
}

void RegistryKey::WriteString(std::string_view subKey, std::string_view name,
                              std::string_view value) {
    if (!Usable() || name.find('\0') != std::string_view::npos ||
        value.find('\0') != std::string_view::npos) {
        throw ERegistryException(SetDataFailed(name));
    }
    const std::optional<std::string> keyPath = SubKeyPath(subKey);
    if (!keyPath) {
        throw ERegistryException("Failed to create key " + path + "\\" + std::string(subKey));
    }
    // When a key has to be created, the save failure text names that creation, because the second
    // BeginChange returns early.
    if (!registry->image.KeyExists(*keyPath)) {
        registry->BeginChange("Failed to create key " + *keyPath);
        registry->image.CreateKey(*keyPath);
    }
    registry->BeginChange(SetDataFailed(name));
    registry->image.SetValue(*keyPath,
                             {std::string(name), RegistryValue::Kind::String, std::string(value)});
}

void RegistryKey::DeleteKey(std::string_view subKey) {
    const std::optional<std::string> keyPath = SubKeyPath(subKey);
    if (!Usable() || !keyPath || !registry->image.KeyExists(*keyPath)) {
        return;
    }
    registry->BeginChange(SetDataFailed(*keyPath));
    registry->image.DeleteKey(*keyPath);
    // A key read from the file may exist only through its sub-keys; deleting the last of them
    // must leave the open key itself in place, so it can be written again.
    if (*keyPath != path && !registry->image.KeyExists(path)) {
        registry->image.CreateKey(path);
    }
}

void RegistryKey::Close() {
    // The exchange makes Close run once; afterwards the key is unusable and its destructor does
    // nothing.
    if (Registry* owner = std::exchange(registry, nullptr)) {
        owner->SaveChanges();
    }
}

bool RegistryKey::Usable() const {
    // A key also becomes unusable when its path leaves the image, as after DeleteKey through a
    // parent handle or a reread of a file without it.
    return registry && registry->image.KeyExists(path);
}

std::optional<std::string> RegistryKey::SubKeyPath(std::string_view subKey) const {
    if (subKey.empty()) {
        return path;
    }
    // Path "Software\X" with subKey "Y" normalizes "Software\X\Y"; nullopt when that fails.
    return NormalizeKeyPath(path + "\\" + std::string(subKey));
}

}  // namespace platform
