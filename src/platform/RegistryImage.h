// The registry's contents in memory: keys named by their path below HKEY_CURRENT_USER, each with
// named values. Key and value names are compared without regard to case and keep the case they
// were first written in; keys and values keep the order they were created in, so the saved file
// reads in a stable order a person can follow. Keys and values are found through indexes by
// their lower-cased names, so that reading or writing a file of many keys or values takes time
// in proportion to its size.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

struct RegistryValue {
    enum class Kind { String, Other };

    std::string name;
    Kind kind = Kind::String;
    // The text of a string value; for another kind its written form ("dword:0000003c"), kept so
    // that saving the file gives it back unchanged.
    std::string data;
};

struct RegistryKeyEntry {
    std::string path;  // components joined by '\', no leading or trailing '\'
    std::vector<RegistryValue> values;
    // Lower-cased value name to its place in values.
    std::unordered_map<std::string, std::size_t> valueIndex;
};

// A key path in the form the image uses: leading and trailing '\' dropped. Empty when the path
// names no key: it is empty, has an empty component or holds a control character.
std::optional<std::string> NormalizeKeyPath(std::string_view path);

bool EqualNoCase(std::string_view a, std::string_view b);

class RegistryImage {
  public:
    // A key exists when it was created itself or one of its sub-keys was.
    bool KeyExists(std::string_view path) const;
    bool HasSubKeys(std::string_view path) const;
    // Creates the key when it is missing; components that exist already keep their case.
    void CreateKey(std::string_view path);
    // The value, or nullptr when the key or the value is missing.
    const RegistryValue* FindValue(std::string_view path, std::string_view name) const;
    // Creates the key when missing and sets the value, replacing one of the same name (whose
    // name keeps its first case).
    void SetValue(std::string_view path, RegistryValue value);
    // Removes one value; false when it did not exist.
    bool RemoveValue(std::string_view path, std::string_view name);
    // Removes the key with all its sub-keys and values; false when it did not exist.
    bool DeleteKey(std::string_view path);

    const std::list<RegistryKeyEntry>& Keys() const { return keys; }

  private:
    // Every path that exists, whether created itself or through a sub-key.
    struct KnownPath {
        std::string spelling;     // as first written
        std::size_t createdKeys;  // created keys at or below it
    };

    RegistryKeyEntry* FindEntry(std::string_view path);
    const RegistryKeyEntry* FindEntry(std::string_view path) const;
    std::string PathInFirstCase(std::string_view path) const;
    // Counts a created key at or below each leading part of its path, or stops counting it.
    void CountCreatedKey(const std::string& path);
    void UncountCreatedKey(const std::string& path);

    std::list<RegistryKeyEntry> keys;  // a list, so that deleting keeps the others in place
    std::unordered_map<std::string, std::list<RegistryKeyEntry>::iterator> entryIndex;
    std::unordered_map<std::string, KnownPath> knownPaths;
};

}  // namespace platform
