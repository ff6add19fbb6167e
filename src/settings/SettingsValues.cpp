#include "settings/SettingsValues.h"

#include <charconv>

namespace {

template <typename Number>
std::optional<Number> ParseWhole(std::string_view digits, int base) {
    Number value{};
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> ReadStored(platform::RegistryKey& key, std::string_view section,
                                      std::string_view name) {
    try {
        return key.ReadString(section, name);
    } catch (const platform::ERegistryException&) {
        // Stored as another kind than text, the only way a value of an open key can fail to be
        // read: the registry has reported it, and one value that cannot be used must not cost
        // the user every setting after it.
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::int32_t> ParseStoredInteger(std::string_view text) {
    const bool hexadecimal =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!hexadecimal) {
        return ParseWhole<std::int32_t>(text, 10);
    }
    // Unsigned, so that no sign is taken after the prefix.
    const std::optional<std::uint32_t> bits = ParseWhole<std::uint32_t>(text.substr(2), 16);
    if (!bits) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*bits);
}

std::int32_t ReadInteger(platform::RegistryKey& key, std::string_view section,
                         std::string_view name, std::int32_t defaultValue) {
    const std::optional<std::string> text = ReadStored(key, section, name);
    if (!text) {
        return defaultValue;
    }
    return ParseStoredInteger(*text).value_or(defaultValue);
}

std::int32_t ReadIntegerWithin(platform::RegistryKey& key, std::string_view section,
                               std::string_view name, std::int32_t defaultValue, std::int32_t low,
                               std::int32_t high, std::vector<std::string>& warnings) {
    const std::optional<std::string> text = ReadStored(key, section, name);
    if (!text) {
        return defaultValue;
    }
    const std::optional<std::int32_t> value = ParseStoredInteger(*text);
    if (value && *value >= low && *value <= high) {
        return *value;
    }
    // The stored text is the user's own, but it is shown in one line, so only its printable
    // ASCII is shown as it is.
    std::string shown;
    for (const char c : text->substr(0, 40)) {
        shown += c >= ' ' && c <= '~' ? c : '?';
    }
    warnings.push_back("Setting \"" + std::string(name) + "\" is \"" + shown +
                       "\", not a number from " + std::to_string(low) + " to " +
                       std::to_string(high) + "; using " + std::to_string(defaultValue));
    return defaultValue;
}

std::uint16_t ReadWord(platform::RegistryKey& key, std::string_view section, std::string_view name,
                       std::uint16_t defaultValue) {
    return static_cast<std::uint16_t>(ReadInteger(key, section, name, defaultValue));
}

bool ReadBool(platform::RegistryKey& key, std::string_view section, std::string_view name,
              bool defaultValue) {
    return ReadInteger(key, section, name, defaultValue ? 1 : 0) != 0;
}

std::string ReadText(platform::RegistryKey& key, std::string_view section, std::string_view name,
                     std::string_view defaultValue) {
    return ReadStored(key, section, name).value_or(std::string(defaultValue));
}

void WriteInteger(platform::RegistryKey& key, std::string_view section, std::string_view name,
                  std::int32_t value) {
    key.WriteString(section, name, std::to_string(value));
}

void WriteBool(platform::RegistryKey& key, std::string_view section, std::string_view name,
               bool value) {
    key.WriteString(section, name, value ? "1" : "0");
}
