// The tables of stored values against the real settings file: every row written and read back
// under its own section and name, every range falling back to its default with a warning, and
// new parts starting from the tables' defaults.
#include "config/SettingFields.h"
#include "settings/SettingsStore.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>

namespace {

using ::testing::Contains;

// Key paths of the settings file: general settings go under the first, slot sections under the
// second, which nests inside the first.
constexpr const char* mainKey = "\\software\\Zembrik 2.0";
constexpr const char* portListKey = "\\software\\Zembrik 2.0\\Portlist";

// A member's value as text, to compare and to show.
template <typename Part>
std::string ValueText(const Part& part, const SettingField<Part>& field) {
    // std::visit dispatches on whichever pointer-to-member alternative the field holds, so one
    // lambda serves every member type.
    return std::visit(
        [&part](auto member) -> std::string {
            const auto& value = part.*member;
            using Value = std::remove_cvref_t<decltype(value)>;
            // ShortString goes through Str() and std::string is returned unchanged; bools and
            // integers go through std::to_string, so true reads as "1".
            if constexpr (std::is_same_v<Value, ShortString>) {
                return value.Str();
            } else if constexpr (std::is_same_v<Value, std::string>) {
                return value;
            } else {
                return std::to_string(value);
            }
        },
        field.member);
}

// Gives the member a value other than its default, within its range.
template <typename Part>
void SetOtherValue(Part& part, const SettingField<Part>& field) {
    std::visit(
        [&part, &field](auto member) {
            auto& value = part.*member;
            using Value = std::remove_reference_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>) {
                value = !std::get<bool>(field.defaultValue);
            } else if constexpr (std::is_integral_v<Value>) {
                // The numeric default is read from the table, so the changed value stays tied to
                // the table rather than to the type's own initializer.
                const std::int32_t byDefault = std::get<std::int32_t>(field.defaultValue);
                const bool roomAbove = !field.range || byDefault < field.range->high;
                // Steps up by one unless the default already sits at the range's high end; for
                // example, a default of 3 becomes 4, while a default equal to high goes down by
                // one instead.
                value = static_cast<Value>(roomAbove ? byDefault + 1 : byDefault - 1);
            } else {
                // Text members get "other " followed by the field name, which always differs from
                // the default and tells fields apart in failure output.
                value = "other " + std::string(field.name);
            }
        },
        field.member);
}

std::optional<std::string> Stored(const std::string& path, const char* key,
                                  std::string_view section, std::string_view name) {
    platform::Registry reader(path);
    // The key is opened with create set to false, so a key that was never written yields
    // std::nullopt instead of an empty value.
    std::optional<platform::RegistryKey> opened = reader.OpenKey(key, false);
    return opened ? opened->ReadString(section, name) : std::nullopt;
}

class SettingFieldsTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.File("registry");
};

TEST_F(SettingFieldsTest, EveryGeneralSettingIsWrittenAndReadBackUnderItsName) {
    for (const SettingField<AppSettings>& field : GeneralSettingFields()) {
        SCOPED_TRACE(std::string(field.section) + "/" + std::string(field.name));
        AppSettings settings;
        SetOtherValue(settings, field);
        // The window position is kept only with savewindowpos.
        settings.savewindowpos = settings.savewindowpos || field.section == windowPositionSection;
        const std::string written = ValueText(settings, field);
        // ASSERT_NE ends the whole test here, so a table row whose changed value equals its
        // default cannot pass unnoticed.
        ASSERT_NE(written, ValueText(AppSettings(), field)) << "not changed from its default";
        {
            // The store lives in its own scope, so it is destroyed before the file is read raw and
            // reopened.
            SettingsStore store(path);
            store.SaveSettings(settings, IgnoreList{});
        }
        // Checks the raw stored text under the field's own section and name, not just the loaded
        // value.
        EXPECT_EQ(Stored(path, mainKey, field.section, field.name), written);
        SettingsStore store(path);
        AppSettings loaded;
        IgnoreList ignoreList;
        store.LoadSettings(loaded, ignoreList);
        EXPECT_EQ(ValueText(loaded, field), written);
        EXPECT_TRUE(store.TakeWarnings().empty());
    }
}

TEST_F(SettingFieldsTest, EverySlotValueIsWrittenAndReadBackUnderItsName) {
    std::vector<SettingField<PortConfiguration>> fields = PortNameFields();
    // Name fields and option fields go through one combined loop, so both tables get the same
    // round trip.
    fields.insert(fields.end(), PortOptionFields().begin(), PortOptionFields().end());
    for (const SettingField<PortConfiguration>& field : fields) {
        SCOPED_TRACE(field.name);
        PortList slots;
        PortConfiguration& slot = slots[7];
        slot.port = "4242";
        // usedefaults is cleared, and the checks below expect it to be stored as "0" and to load
        // back false.
        slot.usedefaults = false;
        SetOtherValue(slot, field);
        const std::string written = ValueText(slot, field);
        {
            SettingsStore store(path);
            store.SavePortList(slots);
        }
        EXPECT_EQ(Stored(path, portListKey, PortSection(7), field.name), written);
        EXPECT_EQ(Stored(path, portListKey, PortSection(7), PortUsesDefaultsField().name), "0");
        SettingsStore store(path);
        AppSettings settings;
        IgnoreList ignoreList;
        // LoadSettings has to run first: its result is passed to LoadPortList as the first-run
        // flag, together with the loaded settings.
        bool firstRun = store.LoadSettings(settings, ignoreList);
        PortList loaded;
        store.LoadPortList(loaded, settings, firstRun);
        EXPECT_EQ(ValueText(loaded[7], field), written);
        EXPECT_FALSE(loaded[7].usedefaults);
    }
}

TEST_F(SettingFieldsTest, ANumberOutOfItsRangeTakesItsDefaultAndSaysSo) {
    // Counts the ranged fields, so the closing check catches a range being added to or dropped
    // from the table.
    int ranged = 0;
    for (const SettingField<AppSettings>& field : GeneralSettingFields()) {
        if (!field.range) {
            continue;
        }
        ++ranged;
        const std::int32_t byDefault = std::get<std::int32_t>(field.defaultValue);
        // Tries one value below low, one above high and one that is not a number; for a range of 1
        // to 10 these are "0", "11" and "many".
        for (const std::string& stored :
             {std::to_string(field.range->low - 1), std::to_string(field.range->high + 1),
              std::string("many")}) {
            SCOPED_TRACE(std::string(field.name) + " stored as " + stored);
            {
                platform::Registry writer(path);
                // Writes the raw text directly through the registry, bypassing SettingsStore's own
                // checks; Close runs before the store opens the same file.
                platform::RegistryKey key = *writer.OpenKey(mainKey, true);
                key.WriteString(field.section, field.name, stored);
                key.Close();
            }
            SettingsStore store(path);
            AppSettings loaded;
            IgnoreList ignoreList;
            store.LoadSettings(loaded, ignoreList);
            EXPECT_EQ(ValueText(loaded, field), std::to_string(byDefault));
            // The warning must match exactly; for example, with range 1 to 10 and default 3,
            // storing "11" gives: Setting "name" is "11", not a number from 1 to 10; using 3.
            EXPECT_THAT(store.TakeWarnings(),
                        Contains("Setting \"" + std::string(field.name) + "\" is \"" + stored +
                                 "\", not a number from " + std::to_string(field.range->low) +
                                 " to " + std::to_string(field.range->high) + "; using " +
                                 std::to_string(byDefault)));
        }
        // The ends of the range are taken as they are.
        for (const std::int32_t edge : {field.range->low, field.range->high}) {
            SCOPED_TRACE(std::string(field.name) + " stored as " + std::to_string(edge));
            {
                platform::Registry writer(path);
                platform::RegistryKey key = *writer.OpenKey(mainKey, true);
                key.WriteString(field.section, field.name, std::to_string(edge));
                key.Close();
            }
            SettingsStore store(path);
            AppSettings loaded;
            IgnoreList ignoreList;
            store.LoadSettings(loaded, ignoreList);
            EXPECT_EQ(ValueText(loaded, field), std::to_string(edge));
            EXPECT_TRUE(store.TakeWarnings().empty());
        }
    }
    EXPECT_EQ(ranged, 2) << "scanports and scanseconds";
}

TEST_F(SettingFieldsTest, NewPartsStartFromTheTablesDefaults) {
    // The defaults are compared against literal values, so a table edit that changes a default
    // fails here on purpose.
    const AppSettings settings;
    EXPECT_EQ(settings.scanports, 3);
    EXPECT_EQ(settings.scanseconds, 60);
    EXPECT_TRUE(settings.stealthscans);
    EXPECT_EQ(settings.webhookformat, "json");
    EXPECT_EQ(settings.historydays, 90);
    EXPECT_EQ(settings.historymaxmb, 256);
    EXPECT_EQ(settings.defdisablesecs, 60);
    EXPECT_EQ(settings.defddeservicename, "mirc");
    EXPECT_FALSE(settings.changed);
    const PortConfiguration slot;
    // A port of "0" means the slot is unassigned, which IsAssigned confirms two lines below.
    EXPECT_EQ(slot.port, "0");
    EXPECT_EQ(slot.protocol, "tcp");
    EXPECT_TRUE(slot.usedefaults);
    EXPECT_FALSE(slot.IsAssigned());
    EXPECT_FALSE(slot.changed);
}

}  // namespace
