// How settings are encoded in the registry: every value is a text; integers are decimal (or
// hexadecimal after "0x"), booleans the integers 1 and 0. A missing value, one that is not a
// number where a number is wanted, or one stored as another kind than text (which the registry
// reports) reads as the caller's default. The values live in sub-keys of an open key, used like
// the sections of an ini file.
#pragma once

#include "config/SettingField.h"
#include "platform/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// A stored integer: decimal within the signed 32-bit range, or "0x"/"0X" and at most 32 bits of
// hexadecimal digits, where 0x80000000 and above wrap to negative numbers as a 32-bit registry
// integer does. Anything else, larger numbers included, is no number.
std::optional<std::int32_t> ParseStoredInteger(std::string_view text);

std::int32_t ReadInteger(platform::RegistryKey& key, std::string_view section,
                         std::string_view name, std::int32_t defaultValue);
// A 16-bit field takes the stored integer modulo 65536, as a 16-bit field always has.
std::uint16_t ReadWord(platform::RegistryKey& key, std::string_view section, std::string_view name,
                       std::uint16_t defaultValue);
// A stored integer that must lie from low to high. A missing value reads as the default in
// silence; one that is no number or out of range reads as the default too, and a line in
// warnings says so.
std::int32_t ReadIntegerWithin(platform::RegistryKey& key, std::string_view section,
                               std::string_view name, std::int32_t defaultValue, std::int32_t low,
                               std::int32_t high, std::vector<std::string>& warnings);
// True when the stored integer is not 0, so a stored 2 reads as true.
bool ReadBool(platform::RegistryKey& key, std::string_view section, std::string_view name,
              bool defaultValue);
std::string ReadText(platform::RegistryKey& key, std::string_view section, std::string_view name,
                     std::string_view defaultValue);

void WriteInteger(platform::RegistryKey& key, std::string_view section, std::string_view name,
                  std::int32_t value);
void WriteBool(platform::RegistryKey& key, std::string_view section, std::string_view name,
               bool value);

// Reads the value that field describes into its member of part, from section: a flag, a number
// (a 16-bit one as ReadWord reads it, one with a range as ReadIntegerWithin does) or a text.
template <typename Part>
void ReadField(platform::RegistryKey& key, std::string_view section,
               const SettingField<Part>& field, Part& part, std::vector<std::string>& warnings) {
    std::visit(
        [&](auto member) {
            auto& value = part.*member;
            using Value = std::remove_reference_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>) {
                value = ReadBool(key, section, field.name, std::get<bool>(field.defaultValue));
            } else if constexpr (std::is_same_v<Value, std::uint16_t>) {
                value = ReadWord(
                    key, section, field.name,
                    static_cast<std::uint16_t>(std::get<std::int32_t>(field.defaultValue)));
            } else if constexpr (std::is_same_v<Value, std::int32_t>) {
                const std::int32_t defaultValue = std::get<std::int32_t>(field.defaultValue);
                value = field.range
                            ? ReadIntegerWithin(key, section, field.name, defaultValue,
                                                field.range->low, field.range->high, warnings)
                            : ReadInteger(key, section, field.name, defaultValue);
            } else {
                value = ReadText(key, section, field.name,
                                 std::get<std::string_view>(field.defaultValue));
            }
        },
        field.member);
}

// Writes the member of part that field describes into section.
template <typename Part>
void WriteField(platform::RegistryKey& key, std::string_view section,
                const SettingField<Part>& field, const Part& part) {
    std::visit(
        [&](auto member) {
            const auto& value = part.*member;
            using Value = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>) {
                WriteBool(key, section, field.name, value);
            } else if constexpr (std::is_integral_v<Value>) {
                WriteInteger(key, section, field.name, value);
            } else if constexpr (std::is_same_v<Value, ShortString>) {
                key.WriteString(section, field.name, value.View());
            } else {
                key.WriteString(section, field.name, value);
            }
        },
        field.member);
}
