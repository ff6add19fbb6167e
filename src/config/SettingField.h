// One stored value of a part of the configuration: the section and name it is kept under in the
// settings file, the member of the part that holds it, its default and, for a number that must
// lie within limits, its range. The parts' tables of these (config/SettingFields.h) are the one
// description from which their defaults are set and the settings file is read and written.
#pragma once

#include "config/ShortString.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

struct NumberRange {
    std::int32_t low;
    std::int32_t high;
};

// A default: a flag, a number (also for a 16-bit member) or a text.
using SettingValue = std::variant<bool, std::int32_t, std::string_view>;

template <typename Part>
using SettingMember = std::variant<bool Part::*, std::int32_t Part::*, std::uint16_t Part::*,
                                   std::string Part::*, ShortString Part::*>;

template <typename Part>
struct SettingField {
    std::string_view section;
    std::string_view name;
    SettingMember<Part> member;
    SettingValue defaultValue;
    std::optional<NumberRange> range{};
};

// Sets the member of part that field names to field's default.
template <typename Part>
void SetDefault(Part& part, const SettingField<Part>& field) {
    std::visit(
        [&part, &field](auto member) {
            auto& value = part.*member;
            using Value = std::remove_reference_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>) {
                value = std::get<bool>(field.defaultValue);
            } else if constexpr (std::is_integral_v<Value>) {
                value = static_cast<Value>(std::get<std::int32_t>(field.defaultValue));
            } else {
                value = std::get<std::string_view>(field.defaultValue);
            }
        },
        field.member);
}
