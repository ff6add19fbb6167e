#include "platform/RegistryImage.h"

#include <algorithm>

namespace platform {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when key is ancestor itself or lies below it.
bool IsSameOrBelow(std::string_view key, std::string_view ancestor) {
    return key.size() >= ancestor.size() && EqualNoCase(key.substr(0, ancestor.size()), ancestor) &&
           (key.size() == ancestor.size() || key[ancestor.size()] == '\\');
}

bool IsStrictlyBelow(std::string_view key, std::string_view ancestor) {
    return key.size() > ancestor.size() && IsSameOrBelow(key, ancestor);
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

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
    if (path.empty() || hasControlCharacter || path.find("\\\\") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(path);
}

bool RegistryImage::KeyExists(std::string_view path) const {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const RegistryKeyEntry& key) { return IsSameOrBelow(key.path, path); });
}

bool RegistryImage::HasSubKeys(std::string_view path) const {
    return std::any_of(keys.begin(), keys.end(), [&](const RegistryKeyEntry& key) {
        return IsStrictlyBelow(key.path, path);
    });
}

void RegistryImage::CreateKey(std::string_view path) {
    if (!FindEntry(path)) {
        keys.push_back({PathInFirstCase(path), {}});
    }
}

const RegistryValue* RegistryImage::FindValue(std::string_view path, std::string_view name) const {
    const RegistryKeyEntry* key = FindEntry(path);
    if (!key) {
        return nullptr;
    }
    auto value = std::find_if(key->values.begin(), key->values.end(),
                              [&](const RegistryValue& v) { return EqualNoCase(v.name, name); });
    return value == key->values.end() ? nullptr : &*value;
}

void RegistryImage::SetValue(std::string_view path, RegistryValue value) {
    CreateKey(path);
    std::vector<RegistryValue>& values = FindEntry(path)->values;
    auto existing = std::find_if(values.begin(), values.end(), [&](const RegistryValue& v) {
        return EqualNoCase(v.name, value.name);
    });
    if (existing == values.end()) {
        values.push_back(std::move(value));
    } else {
        existing->kind = value.kind;
        existing->data = std::move(value.data);
    }
}

bool RegistryImage::DeleteKey(std::string_view path) {
    const std::string doomed(path);  // path may point into an entry about to be erased
    return std::erase_if(keys, [&](const RegistryKeyEntry& key) {
               return IsSameOrBelow(key.path, doomed);
           }) > 0;
}

RegistryKeyEntry* RegistryImage::FindEntry(std::string_view path) {
    auto key = std::find_if(keys.begin(), keys.end(),
                            [&](const RegistryKeyEntry& k) { return EqualNoCase(k.path, path); });
    return key == keys.end() ? nullptr : &*key;
}

const RegistryKeyEntry* RegistryImage::FindEntry(std::string_view path) const {
    return const_cast<RegistryImage*>(this)->FindEntry(path);
}

// The path with its longest existing leading part spelled as it was first written, so that
// "software\zembrik 2.0\Fragments" created after "software\Zembrik 2.0\Options" files under
// the same spelling.
std::string RegistryImage::PathInFirstCase(std::string_view path) const {
    std::string result(path);
    for (std::size_t end = path.size(); end != std::string_view::npos && end > 0;
         end = path.rfind('\\', end - 1)) {
        const std::string_view leading = path.substr(0, end);
        auto key = std::find_if(keys.begin(), keys.end(), [&](const RegistryKeyEntry& k) {
            return IsSameOrBelow(k.path, leading);
        });
        if (key != keys.end()) {
            result.replace(0, end, key->path, 0, end);
            break;
        }
    }
    return result;
}

}  // namespace platform
