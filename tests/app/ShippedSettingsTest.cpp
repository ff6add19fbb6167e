// The settings the package installs for the system service (/etc/zembrik/registry): read
// without a warning, they watch the six first-run ports, and nothing of the file is lost to a
// run, since the service only reads it.
#include "config/Configuration.h"
#include "settings/SettingsStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ShippedSettings, WatchTheFirstRunPortsAndAreNeverRewritten) {
    const std::string shipped = std::string(ZEMBRIK_SOURCE_DIR) + "/packaging/etc/registry";
    TempDir dir;
    const std::string installed = dir.File("registry");
    std::filesystem::copy_file(shipped, installed);
    const std::string text = ReadFile(installed);

    Configuration tables;
    {
        SettingsStore store(installed, dir.File("state/state"));
        bool firstRun = store.LoadSettings(tables.settings, tables.ignoreList);
        EXPECT_FALSE(firstRun) << "the file says which ports to watch, all of them";
        store.LoadPortList(tables.slots, tables.settings, firstRun);
        store.SaveSettings(tables.settings, tables.ignoreList);
        store.SavePortList(tables.slots);
        EXPECT_TRUE(store.TakeWarnings().empty());
    }
    const std::pair<const char*, const char*> expected[] = {
        {"139", "tcp"}, {"138", "tcp"}, {"137", "tcp"},
        {"129", "tcp"}, {"53", "tcp"},  {"19", "udp"},
    };
    for (int i = 0; i < slotCount; ++i) {
        SCOPED_TRACE(i);
        if (i < 6) {
            EXPECT_EQ(tables.slots[i].port.View(), expected[i].first);
            EXPECT_EQ(tables.slots[i].protocol.View(), expected[i].second);
            EXPECT_TRUE(tables.slots[i].usedefaults);
        } else {
            EXPECT_FALSE(tables.slots[i].IsAssigned());
        }
    }
    EXPECT_TRUE(tables.settings.stealthscans);
    EXPECT_FALSE(tables.settings.killportscan);
    EXPECT_FALSE(tables.settings.scanunproven) << "forged senders never shut the ports by default";
    EXPECT_EQ(tables.settings.defdisablesecs, 60);
    EXPECT_EQ(ReadFile(installed), text);
}

}  // namespace
