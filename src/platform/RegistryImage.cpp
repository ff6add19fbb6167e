/*
 * Holds the registry's keys and values in memory and looks them up without regard to ASCII case.
 * Keys sit in a list in creation order, and entryIndex points from each lower-cased path to its
 * list entry. knownPaths keeps, for every leading part of a created key's path, the spelling it
 * was first written in and how many created keys lie at or below it. CreateKey and DeleteKey keep
 * both maps in step through CountCreatedKey and UncountCreatedKey. Each key finds its values
 * through its own valueIndex into its values vector.
 */
#include "platform/RegistryImage.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

// Only A to Z are folded, so other bytes, UTF-8 ones included, must match exactly.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The form names take in the indexes, so that names that differ only in case meet.
std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
    return lowered;
}

// True when key is ancestor itself or lies below it.
bool IsSameOrBelow(std::string_view key, std::string_view ancestor) {
    // The check after the prefix keeps "ab" from counting as below "a", while "a\bc" does.
    return key.size() >= ancestor.size() && EqualNoCase(key.substr(0, ancestor.size()), ancestor) &&
           (key.size() == ancestor.size() || key[ancestor.size()] == '\\');
}

// Calls visit with the length of each leading part of a key path: "a\bc\d" gives 1, 4 and 6.
template <typename Visit>
void ForEachLeadingPart(std::string_view path, Visit visit) {
    for (std::size_t end = path.find('\\'); end != std::string_view::npos;
         end = path.find('\\', end + 1)) {
        visit(end);
    }
    visit(path.size());
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// A path made only of backslashes trims to empty and is refused.
std::optional<std::string> NormalizeKeyPath(std::string_view path) {
    while (!path.empty() && path.front() == '\\') {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == '\\') {
        path.remove_suffix(1);
    }
    const bool hasControlCharacter = std::any_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // A doubled backslash would be an empty component between two names.
    if (path.empty() || hasControlCharacter || path.find("\\\\") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(path);
}

bool RegistryImage::KeyExists(std::string_view path) const {
    return knownPaths.contains(Lowered(path));
}

bool RegistryImage::HasSubKeys(std::string_view path) const {
    const std::string lowered = Lowered(path);
    const auto known = knownPaths.find(lowered);
    if (known == knownPaths.end()) {
        return false;
    }
    // createdKeys includes the key itself when it was created. With "a" and "a\b" both created,
    // "a" counts 2 against 1 for itself, so it has sub-keys.
    const std::size_t itself = entryIndex.contains(lowered) ? 1 : 0;
    return known->second.createdKeys > itself;
}

void RegistryImage::CreateKey(std::string_view path) {
    // An existing key keeps its values and the spelling it was first written in.
    if (FindEntry(path)) {
        return;
    }
    keys.push_back({PathInFirstCase(path), {}, {}});
    entryIndex.emplace(Lowered(keys.back().path), std::prev(keys.end()));
    CountCreatedKey(keys.back().path);
}

const RegistryValue* RegistryImage::FindValue(std::string_view path, std::string_view name) const {
    const RegistryKeyEntry* key = FindEntry(path);
    if (!key) {
        return nullptr;
    }
    const auto place = key->valueIndex.find(Lowered(name));
    return place == key->valueIndex.end() ? nullptr : &key->values[place->second];
}

void RegistryImage::SetValue(std::string_view path, RegistryValue value) {
    CreateKey(path);
    RegistryKeyEntry& key = *FindEntry(path);
    // A new name is indexed at values.size(), which the push_back below then fills; a replaced
    // value keeps the first case of its name.
    const auto [place, isNew] = key.valueIndex.try_emplace(Lowered(value.name), key.values.size());
    if (isNew) {
        key.values.push_back(std::move(value));
    } else {
        RegistryValue& existing = key.values[place->second];
        existing.kind = value.kind;
        existing.data = std::move(value.data);
    }
}

bool RegistryImage::RemoveValue(std::string_view path, std::string_view name) {
    RegistryKeyEntry* key = FindEntry(path);
    if (!key) {
        return false;
    }
    const auto place = key->valueIndex.find(Lowered(name));
    if (place == key->valueIndex.end()) {
        return false;
    }
    const std::size_t removed = place->second;
    // Erasing shifts every later value one place forward, so each index above the removed one must
    // drop by one.
    key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(removed));
    key->valueIndex.erase(place);
    for (auto& [lowered, index] : key->valueIndex) {
        if (index > removed) {
            --index;  // moved one place forward
        }
    }
    return true;
}

bool RegistryImage::DeleteKey(std::string_view path) {
    const std::string doomed(path);  // path may point into an entry about to be erased
    if (!KeyExists(doomed)) {
        return false;
    }
    // Every entry at or below the path is unindexed and uncounted, so leading parts with no
    // created key left leave knownPaths. Erasing from a list leaves the iterators of the other
    // entries in entryIndex valid.
    for (auto key = keys.begin(); key != keys.end();) {
        if (IsSameOrBelow(key->path, doomed)) {
            entryIndex.erase(Lowered(key->path));
            UncountCreatedKey(key->path);
            key = keys.erase(key);
        } else {
            ++key;
        }
    }
    return true;
}

RegistryKeyEntry* RegistryImage::FindEntry(std::string_view path) {
    const auto entry = entryIndex.find(Lowered(path));
    return entry == entryIndex.end() ? nullptr : &*entry->second;
}

const RegistryKeyEntry* RegistryImage::FindEntry(std::string_view path) const {
    return const_cast<RegistryImage*>(this)->FindEntry(path);
}

// The path with its longest existing leading part spelled as it was first written, so that
// "software\zembrik 2.0\Fragments" created after "software\Zembrik 2.0\Options" files under
// the same spelling.
std::string RegistryImage::PathInFirstCase(std::string_view path) const {
    std::string result(path);
    const std::string lowered = Lowered(path);
    // Tries the whole path, then each shorter prefix ending before a '\'. For "software\zembrik
    // 2.0\Fragments" the whole path is unknown, but "software\zembrik 2.0" is known as
    // "software\Zembrik 2.0", and that spelling replaces the prefix.
    for (std::size_t end = path.size(); end != std::string_view::npos && end > 0;
         end = path.rfind('\\', end - 1)) {
        const auto known = knownPaths.find(lowered.substr(0, end));
        if (known != knownPaths.end()) {
            result.replace(0, end, known->second.spelling);
            break;
        }
    }
    return result;
}

void RegistryImage::CountCreatedKey(const std::string& path) {
    const std::string lowered = Lowered(path);
    ForEachLeadingPart(path, [&](std::size_t end) {
        const auto [known, isNew] =
            knownPaths.try_emplace(lowered.substr(0, end), KnownPath{path.substr(0, end), 0});
        ++known->second.createdKeys;
    });
}

void RegistryImage::UncountCreatedKey(const std::string& path) {
    const std::string lowered = Lowered(path);
    ForEachLeadingPart(path, [&](std::size_t end) {
        const auto known = knownPaths.find(lowered.substr(0, end));
        // Every leading part is in the map, because CountCreatedKey added each when this key was
        // created.
        if (--known->second.createdKeys == 0) {
            knownPaths.erase(known);
        }
    });
}

}  // namespace platform
