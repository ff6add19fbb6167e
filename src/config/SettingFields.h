// The stored values of the configuration's parts, in the order in which they are written: the
// one description of their names in the settings file, their defaults and their ranges. The
// settings store reads and writes by these tables, and new parts start from their defaults.
#pragma once

#include "config/AppSettings.h"
#include "config/PortConfiguration.h"
#include "config/SettingField.h"

#include <string>
#include <string_view>
#include <vector>

// The general settings, the default port options ("DefPortOpts") and the window position
// (windowPositionSection, read and written only with savewindowpos).
const std::vector<SettingField<AppSettings>>& GeneralSettingFields();
inline constexpr std::string_view windowPositionSection = "WindowPos";

// A slot's port number and protocol, kept in the slot's section (PortSection) whenever the slot
// is assigned.
const std::vector<SettingField<PortConfiguration>>& PortNameFields();
// A slot's own port options, kept only while it does not use the defaults.
const std::vector<SettingField<PortConfiguration>>& PortOptionFields();
// Whether the slot uses the default options instead of its own.
const SettingField<PortConfiguration>& PortUsesDefaultsField();
std::string PortSection(int slot);

// The ignore entries, each under its index in one section, written as "frag<index>".
inline constexpr std::string_view ignoreListSection = "Fragments";
std::string IgnoreEntryName(int index);
