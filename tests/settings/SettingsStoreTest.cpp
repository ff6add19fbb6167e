// The settings store on the real settings file in a temporary configuration directory: first
// start, every value with its encoding and default, the load and save orders, and what a file
// that cannot be read or written does to the program's start.
#include "settings/SettingsStore.h"
#include "support/FailureText.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The main key as the registry API takes it, with a leading backslash; the file text names the
// same key without it, as the section headers in the Seed calls show, and Stored finds the values
// those headers hold through this form.
constexpr const char* mainKey = "\\software\\Zembrik 2.0";
// Each slot N of the port list lives in a subkey "portN" beneath this key, so Stored(portListKey,
// "port0", ...) reads a value of slot 0.
constexpr const char* portListKey = "\\software\\Zembrik 2.0\\Portlist";

// Runs the action and gives the message of the registry exception it throws as text, so a test
// compares it with an exact string, or with noFailure where the call must not throw.
template <typename Action>
std::string FailureOf(Action action) {
    return FailureText<platform::ERegistryException>(action);
}

// Each test gets a fresh temporary directory as the configuration home and a store built without a
// path, so store, Seed and Stored all work on the file at path; tests that need other files build
// their own store on an explicit path.
class SettingsStoreTest : public ::testing::Test {
  protected:
    // A settings file as a person would prepare it before the first start.
    void Seed(const std::string& text) {
        // create_directories does nothing when the directory exists, so Seed works before a first
        // start and also after one, where it overwrites the whole file that start wrote.
        fs::create_directories(directory);
        WriteFile(path, text);
    }

    // A value as the registry holds it now, read the way any other program would.
    std::optional<std::string> Stored(const char* key, const char* subKey, const char* name) {
        // A separate Registry on the same path, so the value comes from the file on disk as the
        // store left it.
        platform::Registry reader(path);
        std::optional<platform::RegistryKey> opened = reader.OpenKey(key, false);
        // A missing key and a missing value both end as nullopt, which tests compare with
        // std::nullopt to show that a value is absent.
        return opened ? opened->ReadString(subKey, name) : std::nullopt;
    }

    // Load settings, then the port list, as the main window does at start.
    bool Start() {
        bool firstRun = store.LoadSettings(tables.settings, tables.ignoreList);
        // Copied before the call because LoadPortList takes the flag by reference, and the check
        // below demands that it comes back false.
        const bool wasFirstRun = firstRun;
        store.LoadPortList(tables.slots, tables.settings, firstRun);
        // The flag must come back false whether or not this start was a first run.
        EXPECT_FALSE(firstRun);
        return wasFirstRun;
    }

    TempDir dir;
    // Members initialize in declaration order: dir exists first, this variable then points at it,
    // and only after that is store constructed, so the store's default file lands inside the
    // temporary directory; moving store above these lines would aim it elsewhere.
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.Path()};
    std::string directory = dir.File("zembrik");
    // The file the default store uses; tests compare it byte for byte and count the entries of its
    // directory to check that no copy was made beside it.
    std::string path = directory + "/registry";
    SettingsStore store;  // at the default place, which the environment above decides
    // Settings, ignore list and slots as constructed, which several tests use as the state before
    // any load.
    Configuration tables;
};

TEST_F(SettingsStoreTest, AFreshAccountStartsWithTheDefaultsAndSixPorts) {
    // There is no file at all, so Start reports a first run.
    EXPECT_TRUE(Start());
    const AppSettings& s = tables.settings;
    EXPECT_FALSE(s.savewindowpos || s.runminimized || s.usesystray || s.stayontop ||
                 s.killportscan || s.defdisable || s.defcopyaddress || s.defddelink ||
                 s.defplaysound || s.defflashicon);
    EXPECT_EQ(s.defsoundfile, "");
    EXPECT_EQ(s.defdisablesecs, 60);
    EXPECT_EQ(s.defddeservicename, "mirc");
    // The first-run ports for slots 0 to 5 in slot order; slot 5 is the only one on udp.
    const std::pair<const char*, const char*> firstPorts[] = {
        {"139", "tcp"}, {"138", "tcp"}, {"137", "tcp"},
        {"129", "tcp"}, {"53", "tcp"},  {"19", "udp"},
    };
    for (int i = 0; i < slotCount; ++i) {
        const PortConfiguration& slot = tables.slots[i];
        SCOPED_TRACE("slot " + std::to_string(i));
        // Every slot from 6 on is unassigned, with the port text "0" and the protocol "tcp".
        EXPECT_EQ(slot.port, i < 6 ? firstPorts[i].first : "0");
        EXPECT_EQ(slot.protocol, i < 6 ? firstPorts[i].second : "tcp");
        EXPECT_TRUE(slot.usedefaults);
        // Each slot uses the defaults, so its disablesecs equals the default 60 checked above.
        EXPECT_EQ(slot.disablesecs, 60);
    }
    EXPECT_THAT(tables.ignoreList, ::testing::Each(""));

    // The file a person finds afterwards.
    std::string expected = "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n";
    for (int i = 0; i < 6; ++i) {
        expected += "\n[software\\Zembrik 2.0\\Portlist\\port" + std::to_string(i) +
                    "]\n\"number\"=\"" + firstPorts[i].first + "\"\n\"protocol\"=\"" +
                    firstPorts[i].second + "\"\n\"usedefaults\"=\"1\"\n";
    }
    EXPECT_EQ(ReadFile(path), expected);
    // A missing file is a normal first start and brings no warning.
    EXPECT_THAT(store.TakeWarnings(), IsEmpty());
}

TEST_F(SettingsStoreTest, TheSecondStartIsNoFirstRunAndWritesNothing) {
    Start();
    // The write time after the first start; the same time at the end shows that the second start
    // wrote nothing.
    const auto written = fs::last_write_time(path);
    // A second store on the same default path, as a later run of the program would open it.
    SettingsStore again;
    Configuration second;
    EXPECT_FALSE(again.LoadSettings(second.settings, second.ignoreList));
    // Passed as false because LoadSettings found firstrun "0" and reported no first run.
    bool firstRun = false;
    again.LoadPortList(second.slots, second.settings, firstRun);
    // Slot 5 still holds the first-run port written by the first start.
    EXPECT_EQ(second.slots[5].port, "19");
    EXPECT_EQ(fs::last_write_time(path), written);
}

TEST_F(SettingsStoreTest, FirstRunReplacesSlotsZeroToFiveAndLeavesTheirOtherValues) {
    Seed(
        "[software\\Zembrik 2.0\\Portlist\\port0]\n"
        "\"number\"=\"31337\"\n\"protocol\"=\"udp\"\n\"usedefaults\"=\"0\"\n"
        "\"disable\"=\"1\"\n\"soundfile\"=\"old.wav\"\n"
        "[software\\Zembrik 2.0\\Portlist\\port7]\n"
        "\"number\"=\"12345\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n");
    // The seed has no Options key and so no firstrun "0", which makes this start a first run.
    EXPECT_TRUE(Start());
    // Slot 0's stored 31337, udp and usedefaults "0" are replaced in memory by the first-run 139,
    // tcp and usedefaults.
    EXPECT_EQ(tables.slots[0].port, "139");
    EXPECT_EQ(tables.slots[0].protocol, "tcp");
    EXPECT_TRUE(tables.slots[0].usedefaults);
    EXPECT_FALSE(tables.slots[0].disable);  // from the defaults, the stored option not read
    // Slot 7 lies beyond the six first-run slots and keeps its stored number.
    EXPECT_EQ(tables.slots[7].port, "12345");
    // On disk the first run rewrote number, protocol and usedefaults of port0 but left its other
    // values in place.
    EXPECT_EQ(Stored(portListKey, "port0", "disable"), "1");
    EXPECT_EQ(Stored(portListKey, "port0", "soundfile"), "old.wav");
}

TEST_F(SettingsStoreTest, DeletingFirstrunBringsTheFirstRunPortsBack) {
    Start();
    // Seed replaces the whole file, so the firstrun "0" written by the first start is gone and
    // only a port0 key with 8080 remains.
    Seed(
        "[software\\Zembrik 2.0\\Portlist\\port0]\n"
        "\"number\"=\"8080\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n");
    // With firstrun gone this is a first run again, and slot 0 goes back to 139 over the stored
    // 8080.
    EXPECT_TRUE(Start());
    EXPECT_EQ(tables.slots[0].port, "139");
}

TEST_F(SettingsStoreTest, EverySettingSurvivesASaveAndALoad) {
    AppSettings settings;
    settings.savewindowpos = true;
    settings.runminimized = true;
    settings.usesystray = true;
    settings.stayontop = true;
    settings.killportscan = true;
    settings.scanports = 7;
    settings.scanseconds = 86400;
    settings.scanunproven = true;
    settings.defdisable = true;
    settings.defcopyaddress = true;
    settings.defddelink = true;
    settings.defplaysound = true;
    settings.defflashicon = true;
    // A backslash, double quotes and a newline in one text: the save must encode and the load
    // decode each of them for the comparison below to hold.
    settings.defsoundfile = "C:\\sounds\\\"alarm\"\n.wav";
    // The largest 16-bit value, the width the integer test gives disablesecs fields.
    settings.defdisablesecs = 65535;
    settings.defddeservicename = "MyIrc";
    settings.top = -20;
    settings.left = 2147483647;
    settings.height = 300;
    // The extremes of 32 bits: 2147483647 is the largest, and the smallest is written -2147483647
    // - 1 because the literal 2147483648 does not fit in int before the minus applies.
    settings.width = -2147483647 - 1;
    // Entries 0, 1 and 49 are set and the rest left empty, so the load must keep both the gap and
    // the far index.
    IgnoreList ignoreList;
    ignoreList[0] = "10.0.";
    ignoreList[1] = "trusted.example";
    ignoreList[49] = "last";

    // A copy of the slots as constructed, all unassigned, of which slots 0, 3 and 49 are changed
    // below.
    PortList portList = tables.slots;
    portList[0].port = "8080";
    portList[0].protocol = "udp";
    portList[0].usedefaults = false;
    portList[0].disable = true;
    portList[0].copyaddress = true;
    portList[0].flashicon = true;
    portList[0].playsound = true;
    portList[0].ddelink = true;
    portList[0].disablesecs = 17;
    portList[0].soundfile = "/usr/share/sounds/alarm.wav";
    portList[3].port = "12345";
    portList[3].protocol = "tcp";
    portList[3].usedefaults = false;  // every option false, disablesecs 0
    portList[3].disablesecs = 0;
    portList[49].port = "";  // an empty port text is assigned
    portList[49].protocol = "weird";

    // Only these two saves write the file; neither writes firstrun, so the load below sees a first
    // run.
    store.SaveSettings(settings, ignoreList);
    store.SavePortList(portList);

    SettingsStore reloaded;
    Configuration loaded;
    // Set before the load, so the false checked below shows that the load clears it.
    loaded.settings.changed = true;
    bool firstRun = reloaded.LoadSettings(loaded.settings, loaded.ignoreList);
    EXPECT_TRUE(firstRun);  // never written by a save
    // Forced to false so LoadPortList reads the saved slots; passed on as true, the first-run
    // ports would take slots 0 to 5 and replace the saved 8080 and 12345.
    firstRun = false;
    reloaded.LoadPortList(loaded.slots, loaded.settings, firstRun);

    const AppSettings& s = loaded.settings;
    EXPECT_TRUE(s.savewindowpos && s.runminimized && s.usesystray && s.stayontop &&
                s.killportscan && s.scanunproven && s.defdisable && s.defcopyaddress &&
                s.defddelink && s.defplaysound && s.defflashicon);
    EXPECT_EQ(s.scanports, 7);
    EXPECT_EQ(s.scanseconds, 86400);
    // The same text as saved, quotes, backslash and newline included.
    EXPECT_EQ(s.defsoundfile, settings.defsoundfile);
    EXPECT_EQ(s.defdisablesecs, 65535);
    EXPECT_EQ(s.defddeservicename, "MyIrc");
    EXPECT_EQ(s.top, -20);
    EXPECT_EQ(s.left, 2147483647);
    EXPECT_EQ(s.height, 300);
    EXPECT_EQ(s.width, -2147483647 - 1);
    EXPECT_FALSE(s.changed);
    EXPECT_EQ(loaded.ignoreList, ignoreList);

    // Slot 0 has its own options, all true, and 17 seconds.
    const PortConfiguration& own = loaded.slots[0];
    EXPECT_EQ(own.port, "8080");
    EXPECT_EQ(own.protocol, "udp");
    EXPECT_FALSE(own.usedefaults);
    EXPECT_TRUE(own.disable && own.copyaddress && own.flashicon && own.playsound && own.ddelink);
    EXPECT_EQ(own.disablesecs, 17);
    EXPECT_EQ(own.soundfile, "/usr/share/sounds/alarm.wav");
    // Slot 3's options are all false with 0 seconds while the loaded defaults are all true with
    // 65535, so these values come from the slot's own key and not from the defaults.
    const PortConfiguration& plain = loaded.slots[3];
    EXPECT_FALSE(plain.usedefaults || plain.disable || plain.copyaddress || plain.flashicon ||
                 plain.playsound || plain.ddelink);
    EXPECT_EQ(plain.disablesecs, 0);
    EXPECT_EQ(plain.soundfile, "");
    EXPECT_EQ(loaded.slots[49].port, "");
    // An empty number still counts as assigned.
    EXPECT_TRUE(loaded.slots[49].IsAssigned());
    EXPECT_EQ(loaded.slots[49].protocol, "weird");
    // Slot 1 was never changed from its constructed value and is not assigned.
    EXPECT_FALSE(loaded.slots[1].IsAssigned());
}

// Only assigned slots are written, in index order; a slot with usedefaults gets number, protocol
// and usedefaults, while one without gets every option and then usedefaults last.
TEST_F(SettingsStoreTest, PortsAreSavedInTheirOrderAndDefaultSlotsWithoutOptions) {
    // The slots as constructed: every slot is unassigned until it is set here.
    PortList& portList = tables.slots;
    portList[2].port = "8080";
    portList[2].protocol = "udp";
    portList[2].disable = true;  // a copy of the defaults: not saved
    // Slot 4 keeps the default protocol, which is written as "tcp".
    portList[4].port = "139";
    portList[4].usedefaults = false;
    portList[4].flashicon = true;
    portList[4].disablesecs = 30;
    portList[4].soundfile = "a.wav";
    // A save of the port list alone, so no Options or DefPortOpts key appears in the file.
    store.SavePortList(portList);
    // Slot 2's disable is missing from its key because usedefaults makes the slot follow the
    // defaults; slot 4 has each option in this order, its unset ones as "0".
    EXPECT_EQ(ReadFile(path),
              "[software\\Zembrik 2.0\\Portlist\\port2]\n"
              "\"number\"=\"8080\"\n\"protocol\"=\"udp\"\n\"usedefaults\"=\"1\"\n"
              "\n"
              "[software\\Zembrik 2.0\\Portlist\\port4]\n"
              "\"number\"=\"139\"\n\"protocol\"=\"tcp\"\n\"disable\"=\"0\"\n"
              "\"copyaddress\"=\"0\"\n\"flashicon\"=\"1\"\n\"playsound\"=\"0\"\n"
              "\"ddelink\"=\"0\"\n\"disablesecs\"=\"30\"\n\"soundfile\"=\"a.wav\"\n"
              "\"usedefaults\"=\"0\"\n");

    // Loading again gives the default slot the defaults of that moment.
    AppSettings settings;
    // New defaults that differ from the slot values held in memory.
    settings.defdisable = true;
    settings.defdisablesecs = 5;
    bool firstRun = false;
    // Reloaded into the same array: slot 2 follows these defaults and slot 4 its own stored
    // options.
    store.LoadPortList(portList, settings, firstRun);
    // Slot 2 takes defdisable and its 5 seconds from these settings, whatever it held before.
    EXPECT_TRUE(portList[2].disable);
    EXPECT_EQ(portList[2].disablesecs, 5);
    // Slot 4 keeps its stored disable "0" although the defaults now say true.
    EXPECT_FALSE(portList[4].disable);
}

TEST_F(SettingsStoreTest, SavingThePortListRemovesSlotsThatBecameUnassigned) {
    Seed(
        "[software\\Zembrik 2.0\\Portlist\\port1]\n"
        "\"number\"=\"99\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"0\"\n\"disable\"=\"1\"\n"
        "[software\\Zembrik 2.0\\Portlist\\port3]\n\"number\"=\"98\"\n");
    // Only slot 1 is assigned in memory, and it still has usedefaults from construction.
    tables.slots[1].port = "77";
    store.SavePortList(tables.slots);
    // The port1 key is rewritten, not merged: its stored usedefaults "0" and disable "1" go,
    // unlike a first run, which leaves the other values of slots 0 to 5 in place.
    EXPECT_EQ(Stored(portListKey, "port1", "number"), "77");
    EXPECT_EQ(Stored(portListKey, "port1", "disable"), std::nullopt);  // usedefaults: no options
    // Slot 3 is unassigned in memory, so saving removes its stored number.
    EXPECT_EQ(Stored(portListKey, "port3", "number"), std::nullopt);
}

// Decimal text with an optional minus and hexadecimal text after 0x or 0X are read; anything else,
// including spaces, a plus sign or an exponent, leaves the default.
TEST_F(SettingsStoreTest, IntegersAreDecimalOrHexadecimalAndOtherTextsGiveTheDefault) {
    struct Case {
        // Worked values: -20 in 16 bits is 65536 - 20 = 65516; 65566 is 65536 + 30, so 16 bits
        // keep 30; 2147483647 keeps its low 16 bits, 65535; decimal 2147483648 is one past the
        // largest 32-bit value and is rejected, while hexadecimal up to 0xFFFFFFFF is taken and
        // wraps to -1.
        const char* stored;
        std::uint16_t disablesecs;  // 16 bits, default 60
        std::int32_t top;           // 32 bits, default 0
    } cases[] = {
        {"30", 30, 30},
        {"0x1e", 30, 30},
        {"0X1E", 30, 30},
        {"0x0000001e", 30, 30},
        {"-20", 65516, -20},
        {"65566", 30, 65566},       // 16-bit fields keep the low 16 bits
        {"0xFFFFFFFF", 65535, -1},  // 32 bits of hexadecimal wrap as a 32-bit integer
        {"2147483647", 65535, 2147483647},
        {"2147483648", 60, 0},  // beyond 32 bits: no number
        {"0x100000000", 60, 0},
        {"99999999999999999999", 60, 0},
        {"abc", 60, 0},
        {"", 60, 0},
        {"0x", 60, 0},
        {"0x-1", 60, 0},
        {"0xg", 60, 0},
        {" 30", 60, 0},
        {"30 ", 60, 0},
        {"+30", 60, 0},
        {"3e1", 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stored '") + c.stored + "'");
        // Each case has its own directory and a store on an explicit path, so no case sees another
        // case's file.
        TempDir caseDir;
        SettingsStore caseStore(caseDir.File("registry"));
        WriteFile(caseDir.File("registry"),
                  std::string("[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
                              "\"savewindowpos\"=\"1\"\n"
                              "[software\\Zembrik 2.0\\DefPortOpts]\n\"defdisablesecs\"=\"") +
                      c.stored + "\"\n[software\\Zembrik 2.0\\WindowPos]\n\"top\"=\"" + c.stored +
                      "\"\n");
        AppSettings settings;
        IgnoreList ignoreList;
        caseStore.LoadSettings(settings, ignoreList);
        EXPECT_EQ(settings.defdisablesecs, c.disablesecs);
        EXPECT_EQ(settings.top, c.top);
    }
}

TEST_F(SettingsStoreTest, BooleansAreIntegersThatAreNotZero) {
    struct Case {
        const char* stored;
        bool killportscan;  // default false
        bool usedefaults;   // default true
    } cases[] = {
        {"1", true, true},     {"0", false, false},  {"2", true, true},    {"-1", true, true},
        {"0x0", false, false}, {"0x10", true, true}, {"yes", false, true}, {"", false, true},
    };
    // "yes" and the empty text are no integers, so killportscan stays false and usedefaults stays
    // true, while "-1" and "0x10" are nonzero and give true for both.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stored '") + c.stored + "'");
        TempDir caseDir;
        SettingsStore caseStore(caseDir.File("registry"));
        WriteFile(caseDir.File("registry"),
                  std::string("[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
                              "\"killportscan\"=\"") +
                      c.stored +
                      "\"\n[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"1\"\n"
                      "\"usedefaults\"=\"" +
                      c.stored + "\"\n");
        Configuration caseTables;
        bool firstRun = caseStore.LoadSettings(caseTables.settings, caseTables.ignoreList);
        // firstRun is false here because the text holds firstrun "0", so slot 0 is read from the
        // file.
        caseStore.LoadPortList(caseTables.slots, caseTables.settings, firstRun);
        EXPECT_EQ(caseTables.settings.killportscan, c.killportscan);
        EXPECT_EQ(caseTables.slots[0].usedefaults, c.usedefaults);
    }
}

TEST_F(SettingsStoreTest, NamesAreMatchedWithoutCase) {
    // Key path parts, key names and value names all differ in case from the forms the store
    // writes.
    Seed(
        "[SOFTWARE\\zembrik 2.0\\OPTIONS]\n\"FirstRun\"=\"0\"\n\"KILLPORTSCAN\"=\"1\"\n"
        "[Software\\Zembrik 2.0\\fragments]\n\"FRAG0\"=\"10.\"\n\"frag1\"=\"11.\"\n"
        "[software\\Zembrik 2.0\\portlist\\PORT0]\n\"NUMBER\"=\"4000\"\n\"Protocol\"=\"udp\"\n");
    // "FirstRun" matches firstrun, so this start is no first run.
    EXPECT_FALSE(Start());
    EXPECT_TRUE(tables.settings.killportscan);
    // The "fragments" key holds the ignore list, frag0 as entry 0 and frag1 as entry 1.
    EXPECT_EQ(tables.ignoreList[0], "10.");
    EXPECT_EQ(tables.ignoreList[1], "11.");
    EXPECT_EQ(tables.slots[0].port, "4000");
    EXPECT_EQ(tables.slots[0].protocol, "udp");
}

TEST_F(SettingsStoreTest, AnEmptyNumberIsAnAssignedSlotAndOptionsDefaultToOff) {
    Seed(
        "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
        "[software\\Zembrik 2.0\\DefPortOpts]\n\"defdisable\"=\"1\"\n\"defsoundfile\"=\"d.wav\"\n"
        "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"\"\n\"usedefaults\"=\"0\"\n");
    Start();
    const PortConfiguration& slot = tables.slots[0];
    EXPECT_EQ(slot.port, "");
    EXPECT_TRUE(slot.IsAssigned());
    // With no protocol stored, the slot gets "tcp".
    EXPECT_EQ(slot.protocol, "tcp");
    // usedefaults "0" with no options stored gives each option off, 0 seconds and no sound file,
    // not the defdisable "1" and d.wav of DefPortOpts.
    EXPECT_FALSE(slot.disable || slot.copyaddress || slot.flashicon || slot.playsound ||
                 slot.ddelink);
    EXPECT_EQ(slot.disablesecs, 0);
    EXPECT_EQ(slot.soundfile, "");
}

TEST_F(SettingsStoreTest, TextsLongerThan255AreCutOnlyWhereTheFieldIsShort) {
    // 300 characters, more than the 255 kept for port and protocol.
    const std::string longText(300, '7');
    Seed(
        "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
        "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"" +
        longText + "\"\n\"protocol\"=\"" + longText +
        "\"\n\"usedefaults\"=\"0\"\n\"soundfile\"=\"" + longText +
        "\"\n[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"" + longText + "\"\n");
    Start();
    // Port and protocol keep their first 255 characters.
    EXPECT_EQ(tables.slots[0].port, longText.substr(0, 255));
    EXPECT_EQ(tables.slots[0].protocol, longText.substr(0, 255));
    // The sound file and the ignore entry keep all 300.
    EXPECT_EQ(tables.slots[0].soundfile, longText);
    EXPECT_EQ(tables.ignoreList[0], longText);
}

// A value at each level of the file that differs from its default, and what was loaded for
// each, so that a test sees at once which settings a load lost.
const char* const oneValueAtEachLevel =
    "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n\"savewindowpos\"=\"1\"\n"
    "\"killportscan\"=\"1\"\n"
    "[software\\Zembrik 2.0\\DefPortOpts]\n\"defddelink\"=\"1\"\n\"defdisablesecs\"=\"30\"\n"
    "\"defddeservicename\"=\"chat\"\n"
    "[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"10.\"\n\"frag1\"=\"11.\"\n"
    "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"31337\"\n\"usedefaults\"=\"0\"\n"
    "\"disable\"=\"1\"\n\"disablesecs\"=\"9\"\n"
    "[software\\Zembrik 2.0\\Portlist\\port1]\n\"number\"=\"12345\"\n";

// Collects the fields that oneValueAtEachLevel sets as texts by name, so one map comparison names
// each field a load got wrong; booleans turn into "0" or "1".
std::map<std::string, std::string> Loaded(const Configuration& t) {
    const AppSettings& s = t.settings;
    const PortConfiguration& p0 = t.slots[0];
    return {{"savewindowpos", std::to_string(s.savewindowpos)},
            {"killportscan", std::to_string(s.killportscan)},
            {"defddelink", std::to_string(s.defddelink)},
            {"defdisablesecs", std::to_string(s.defdisablesecs)},
            {"defddeservicename", s.defddeservicename},
            {"frag0", t.ignoreList[0]},
            {"frag1", t.ignoreList[1]},
            {"port0.number", p0.port.Str()},
            {"port0.disable", std::to_string(p0.disable)},
            {"port0.disablesecs", std::to_string(p0.disablesecs)},
            {"port1.number", t.slots[1].port.Str()}};
}

// One value stored as another kind than text takes its default and is reported once; every
// other value is still loaded, the file is kept as a copy before it is replaced, and the
// replacement loses nothing else.
TEST_F(SettingsStoreTest, AValueOfAnotherKindTakesItsDefaultAndEverythingElseLoads) {
    struct Case {
        const char* storedLine;
        const char* name;
        const char* field;  // the entry of Loaded() that takes its default
        const char* defaultValue;
    } cases[] = {
        {"\"savewindowpos\"=\"1\"", "savewindowpos", "savewindowpos", "0"},
        {"\"defdisablesecs\"=\"30\"", "defdisablesecs", "defdisablesecs", "60"},
        {"\"frag0\"=\"10.\"", "Frag0", "frag0", ""},
        {"\"disable\"=\"1\"", "disable", "port0.disable", "0"},
        {"\"number\"=\"12345\"", "number", "port1.number", "0"},
    };
    // The reference: what the unaltered text loads, read in a directory that is removed as the
    // block ends.
    Configuration sound;
    {
        TempDir soundDir;
        WriteFile(soundDir.File("registry"), oneValueAtEachLevel);
        SettingsStore soundStore(soundDir.File("registry"));
        bool firstRun = soundStore.LoadSettings(sound.settings, sound.ignoreList);
        soundStore.LoadPortList(sound.slots, sound.settings, firstRun);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = oneValueAtEachLevel;
        // Replaces that one line with a dword value of the same name and leaves every other line
        // as the reference loaded it.
        text.replace(text.find(c.storedLine), std::strlen(c.storedLine),
                     "\"" + std::string(c.name) + "\"=dword:00000001");
        TempDir caseDir;
        const std::string file = caseDir.File("registry");
        WriteFile(file, text);
        SettingsStore caseStore(file);
        Configuration loaded;
        bool firstRun = caseStore.LoadSettings(loaded.settings, loaded.ignoreList);
        caseStore.LoadPortList(loaded.slots, loaded.settings, firstRun);

        std::map<std::string, std::string> expected = Loaded(sound);
        // at() throws on a name missing from the map, so a misspelled field fails the case instead
        // of adding an entry.
        expected.at(c.field) = c.defaultValue;
        EXPECT_EQ(Loaded(loaded), expected);
        // Exactly one warning, naming the value as the file wrote it.
        EXPECT_THAT(caseStore.TakeWarnings(),
                    ElementsAre(HasSubstr("Invalid data type for '" + std::string(c.name) + "'")));
        EXPECT_EQ(ReadFile(file), text);  // nothing written yet

        // As at exit and after the options dialog's Ok.
        caseStore.SaveSettings(loaded.settings, loaded.ignoreList);
        caseStore.SavePortList(loaded.slots);
        // The first save keeps the file with the dword value as a copy before it replaces it.
        EXPECT_EQ(ReadFile(file + ".damaged"), text);
        // A new store on the replaced file: every value as expected and no warning, so the
        // replacement lost nothing beyond the one value that took its default.
        SettingsStore again(file);
        Configuration reloaded;
        firstRun = again.LoadSettings(reloaded.settings, reloaded.ignoreList);
        again.LoadPortList(reloaded.slots, reloaded.settings, firstRun);
        EXPECT_EQ(Loaded(reloaded), expected);
        EXPECT_THAT(again.TakeWarnings(), IsEmpty());
    }
}

// The scan guard's sender rule reads forgivingly: a value out of its range takes the default
// and says so in one line, which shows what was stored without its control characters.
TEST_F(SettingsStoreTest, TheSenderRuleSettingsTakeTheirDefaultsOutOfRangeAndSaySo) {
    // scanports must lie from 0 to 50 with default 3, scanseconds from 1 to 86400 with default 60;
    // a value that is not stored takes its default without a warning.
    struct Case {
        std::optional<std::string> scanports;  // none: not stored
        std::optional<std::string> scanseconds;
        std::int32_t ports;
        std::int32_t seconds;
        // The expected warnings in order, scanports first.
        std::vector<std::string> warnings;
    } cases[] = {
        {std::nullopt, std::nullopt, 3, 60, {}},
        {"0", "1", 0, 1, {}},
        {"50", "86400", 50, 86400, {}},
        {"0x5", "600", 5, 600, {}},
        {"51",
         "0",
         3,
         60,
         {"Setting \"scanports\" is \"51\", not a number from 0 to 50; using 3",
          "Setting \"scanseconds\" is \"0\", not a number from 1 to 86400; using 60"}},
        {"-1",
         "86401",
         3,
         60,
         {"Setting \"scanports\" is \"-1\", not a number from 0 to 50; using 3",
          "Setting \"scanseconds\" is \"86401\", not a number from 1 to 86400; using 60"}},
        {"three",
         "\t",
         3,
         60,
         {"Setting \"scanports\" is \"three\", not a number from 0 to 50; using 3",
          "Setting \"scanseconds\" is \"?\", not a number from 1 to 86400; using 60"}},
        {"",
         "9999999999",
         3,
         60,
         {"Setting \"scanports\" is \"\", not a number from 0 to 50; using 3",
          "Setting \"scanseconds\" is \"9999999999\", not a number from 1 to 86400; using 60"}},
    };
    // A tab shows as "?" in the warning; "0x5" is read as 5 by the integer rule; 9999999999 is
    // beyond 32 bits and counts as no number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanports.value_or("none") + " " + c.scanseconds.value_or("none"));
        TempDir caseDir;
        const std::string file = caseDir.File("registry");
        {
            // Seeded through the registry API so the values land exactly as given, tab included;
            // the writer is closed and gone before the store opens the file.
            platform::Registry seed(file);
            std::optional<platform::RegistryKey> key = seed.OpenKey(mainKey, true);
            // firstrun "0" keeps LoadSettings from a first-run write into the file.
            key->WriteString("Options", "firstrun", "0");
            if (c.scanports) {
                key->WriteString("Options", "scanports", *c.scanports);
            }
            if (c.scanseconds) {
                key->WriteString("Options", "scanseconds", *c.scanseconds);
            }
            key->Close();
        }
        // At a start, and when a running program reads the file again.
        SettingsStore caseStore(file);
        Configuration loaded;
        caseStore.LoadSettings(loaded.settings, loaded.ignoreList);
        EXPECT_EQ(loaded.settings.scanports, c.ports);
        EXPECT_EQ(loaded.settings.scanseconds, c.seconds);
        EXPECT_EQ(caseStore.TakeWarnings(), c.warnings);
        std::string whyNot;
        // ReadConfiguration, the read for a running program, applies the same ranges and reports
        // the same warnings again.
        const std::optional<Configuration> reread = caseStore.ReadConfiguration(whyNot);
        ASSERT_TRUE(reread.has_value()) << whyNot;
        EXPECT_EQ(reread->settings.scanports, c.ports);
        EXPECT_EQ(reread->settings.scanseconds, c.seconds);
        // The second read warns again, so each read reports what it found.
        EXPECT_EQ(caseStore.TakeWarnings(), c.warnings);
        EXPECT_THAT(caseStore.TakeWarnings(), IsEmpty()) << "each warning is told once";
    }
}

TEST_F(SettingsStoreTest, FragmentsAreRewrittenWholeWithTheirIndexes) {
    Seed(
        "[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"a\"\n\"frag1\"=\"b\"\n\"frag2\"=\"c\"\n"
        "\"frag3\"=\"d\"\n\"frag4\"=\"e\"\n");
    IgnoreList ignoreList;
    ignoreList[0] = "10.";
    ignoreList[1] = "evil";
    ignoreList[2] = "bad.example";
    // Saving three entries rewrites the key whole, so frag3 and frag4 from the seed are gone.
    store.SaveSettings(tables.settings, ignoreList);
    const std::string text = ReadFile(path);
    EXPECT_THAT(text, HasSubstr("[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"10.\"\n"
                                "\"frag1\"=\"evil\"\n\"frag2\"=\"bad.example\"\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("frag3")));

    ignoreList = {};
    // Entries 1 and 2 stay empty between two set ones.
    ignoreList[0] = "a";
    ignoreList[3] = "after a gap";
    store.SaveSettings(tables.settings, ignoreList);
    IgnoreList loaded;
    // The load gives the same list back, with entry 3 at its own index.
    store.LoadSettings(tables.settings, loaded);
    EXPECT_EQ(loaded, ignoreList);
}

TEST_F(SettingsStoreTest, SavingSettingsWritesEachValueAndLeavesFirstrunAlone) {
    // Start leaves firstrun "0" and the six port keys in the file.
    Start();
    tables.settings.killportscan = true;
    tables.settings.defdisablesecs = 45;
    store.SaveSettings(tables.settings, tables.ignoreList);
    // The Options key kept its place ahead of the port keys Start wrote, so the text before the
    // first Portlist header is that key alone: firstrun still "0", then each option in this order,
    // those not set here at their defaults.
    EXPECT_EQ(ReadFile(path).substr(0, ReadFile(path).find("[software\\Zembrik 2.0\\Portlist")),
              "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n\"savewindowpos\"=\"0\"\n"
              "\"runminimized\"=\"0\"\n\"usesystray\"=\"0\"\n\"stayontop\"=\"0\"\n"
              "\"killportscan\"=\"1\"\n\"scanports\"=\"3\"\n\"scanseconds\"=\"60\"\n"
              "\"scanunproven\"=\"0\"\n\"stealthscans\"=\"1\"\n\"notify\"=\"1\"\n"
              "\"eventsfile\"=\"\"\n\"metricsdir\"=\"\"\n\"webhookurl\"=\"\"\n"
              "\"webhookheader\"=\"\"\n\"webhookformat\"=\"json\"\n\"webhookcafile\"=\"\"\n"
              "\"machinename\"=\"\"\n"
              "\"history\"=\"1\"\n\"historyfile\"=\"\"\n\"historydays\"=\"90\"\n\"historymaxmb\"="
              "\"256\"\n\n");
    // DefPortOpts lies after the port keys, so it is checked as a substring: every default, with
    // defdisablesecs 45.
    EXPECT_THAT(ReadFile(path),
                HasSubstr("[software\\Zembrik 2.0\\DefPortOpts]\n\"defdisable\"=\"0\"\n"
                          "\"defcopyaddress\"=\"0\"\n\"defddelink\"=\"0\"\n"
                          "\"defplaysound\"=\"0\"\n\"defflashicon\"=\"0\"\n"
                          "\"defsoundfile\"=\"\"\n\"defdisablesecs\"=\"45\"\n"
                          "\"defddeservicename\"=\"mirc\"\n"));
    // savewindowpos is false, so no WindowPos key is written.
    EXPECT_EQ(Stored(mainKey, "WindowPos", "top"), std::nullopt);
}

TEST_F(SettingsStoreTest, TheWindowPositionIsUsedOnlyWithSaveWindowPos) {
    Seed(
        "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
        "[software\\Zembrik 2.0\\WindowPos]\n\"top\"=\"5\"\n\"left\"=\"6\"\n\"height\"=\"7\"\n"
        "\"width\"=\"8\"\n");
    tables.settings.top = 99;
    // The file has no savewindowpos, so it loads as false and WindowPos is not read.
    store.LoadSettings(tables.settings, tables.ignoreList);
    EXPECT_EQ(tables.settings.top, 99);  // left as it was

    tables.settings.savewindowpos = false;
    tables.settings.left = 123;
    // With savewindowpos false, the save leaves the stored WindowPos values as they are.
    store.SaveSettings(tables.settings, tables.ignoreList);
    EXPECT_EQ(Stored(mainKey, "WindowPos", "top"), "5");
    EXPECT_EQ(Stored(mainKey, "WindowPos", "left"), "6");

    tables.settings.savewindowpos = true;
    // Now the save writes the positions held in memory.
    store.SaveSettings(tables.settings, tables.ignoreList);
    EXPECT_EQ(Stored(mainKey, "WindowPos", "top"), "99");
    EXPECT_EQ(Stored(mainKey, "WindowPos", "left"), "123");
}

TEST_F(SettingsStoreTest, AFailureWhileSavingKeepsWhatWasWrittenBeforeIt) {
    Seed("[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"old\"\n");
    tables.settings.killportscan = true;
    tables.settings.defddeservicename = std::string("mi\0rc", 5);  // cannot be stored
    tables.ignoreList[0] = "new";
    // The save throws at the first value it cannot store and stops there.
    EXPECT_EQ(FailureOf([&] { store.SaveSettings(tables.settings, tables.ignoreList); }),
              "Failed to set data for 'defddeservicename'");
    // Options, written before DefPortOpts, is on disk.
    EXPECT_EQ(Stored(mainKey, "Options", "killportscan"), "1");
    // defsoundfile comes before defddeservicename in the write order the settings-save test shows,
    // so it was written as well.
    EXPECT_EQ(Stored(mainKey, "DefPortOpts", "defsoundfile"), "");
    EXPECT_EQ(Stored(mainKey, "Fragments", "frag0"), "old");  // never reached
}

TEST_F(SettingsStoreTest, ADamagedFileStartsWithTheDefaultsAndIsKept) {
    const std::string damaged =
        std::string("[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n") +
        std::string("\0\xff\x13garbage", 10);
    Seed(damaged);
    // The file's firstrun "0" is not used: nothing of a file that cannot be read is taken, so this
    // is a first run.
    EXPECT_TRUE(Start());
    EXPECT_EQ(tables.slots[0].port, "139");
    // The read failure first, then the copy that was kept.
    const std::vector<std::string> warnings = store.TakeWarnings();
    EXPECT_THAT(
        warnings,
        ElementsAre("Settings file " + path +
                        " could not be read (not a text file); starting with the defaults",
                    "Settings file " + path + " was damaged; it is kept as " + path + ".damaged"));
    EXPECT_EQ(ReadFile(path + ".damaged"), damaged);
    // The start wrote a new file holding the first-run values.
    EXPECT_EQ(Stored(mainKey, "Options", "firstrun"), "0");
    // The warnings were taken above, so none remain.
    EXPECT_THAT(store.TakeWarnings(), IsEmpty());
}

TEST_F(SettingsStoreTest, AStrayLineIsSkippedAndTheRestOfTheFileUsed) {
    Seed(
        "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\nkillportscan=1\n"
        "\"stayontop\"=\"1\"\n[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"80\"\n");
    EXPECT_FALSE(Start());
    EXPECT_TRUE(tables.settings.stayontop);
    // The stray line is skipped, so killportscan keeps its default.
    EXPECT_FALSE(tables.settings.killportscan);
    EXPECT_THAT(store.TakeWarnings(), ElementsAre(HasSubstr("is damaged (line 3: ")));
    // The copy is made at the first save, not at the load, and reported then.
    store.SaveSettings(tables.settings, tables.ignoreList);
    EXPECT_THAT(store.TakeWarnings(), ElementsAre(HasSubstr("it is kept as " + path + ".damaged")));
    EXPECT_THAT(ReadFile(path + ".damaged"), HasSubstr("killportscan=1"));
}

// An unreadable file: the start goes on with the defaults of a first start, the warnings give
// the real cause, and the file is never replaced.
void ExpectUnreadableFileStartsWithDefaults(Configuration& tables, SettingsStore& store,
                                            const std::string& path, const std::string& cause) {
    // Starts true so LoadPortList still gets a first run if LoadSettings throws before assigning
    // it; the check below reports such a throw.
    bool firstRun = true;
    EXPECT_EQ(FailureOf([&] { firstRun = store.LoadSettings(tables.settings, tables.ignoreList); }),
              noFailure);
    EXPECT_EQ(FailureOf([&] { store.LoadPortList(tables.slots, tables.settings, firstRun); }),
              noFailure);
    EXPECT_EQ(tables.settings.defddeservicename, "mirc");
    // The first-run ports reach memory though they cannot be saved.
    EXPECT_EQ(tables.slots[0].port, "139");
    EXPECT_EQ(tables.slots[5].port, "19");
    // Both loads try to save the first-run values: the failure is reported once.
    const std::string unsaved = "Settings file " + path +
                                " could not be saved (it is left as it is, since no copy of it "
                                "could be kept: " +
                                cause + ")";
    // A read warning with its cause, then a single save warning although both loads tried to save.
    EXPECT_THAT(store.TakeWarnings(), ElementsAre("Settings file " + path + " could not be read (" +
                                                      cause + "); starting with the defaults",
                                                  unsaved));
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsReportedWithItsCauseAndNeverReplaced) {
    fs::create_directories(path + "/inside");  // root reads anything: a directory stands in
    ExpectUnreadableFileStartsWithDefaults(tables, store, path, "Is a directory");
    // The directory and its contents are untouched.
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    // One entry in the configuration directory: no copy and no new file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

// Drops the effective user to nobody for its lifetime when the test runs as root, so that file
// permissions apply as they do to a normal user.
class AsNormalUser {
  public:
    // Not being root counts as dropped, with nothing to change; as root, dropped only if seteuid
    // succeeds.
    AsNormalUser() : wasRoot(geteuid() == 0) { dropped = !wasRoot || seteuid(nobody) == 0; }
    // Returns to root only when this object left it, so a test not run as root changes nothing
    // here.
    ~AsNormalUser() {
        if (wasRoot && dropped) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
    // Not copyable: a copy's destructor would return to root a second time.
    AsNormalUser(const AsNormalUser&) = delete;
    AsNormalUser& operator=(const AsNormalUser&) = delete;

    bool Dropped() const { return dropped; }
    // The user id taken on when dropping from root, and the owner given to the test directories.
    static constexpr uid_t nobody = 65534;

  private:
    bool wasRoot;
    bool dropped = false;
};

TEST_F(SettingsStoreTest, AFileWithoutReadPermissionIsReportedWithItsCauseAndNeverReplaced) {
    const std::string text = "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n";
    Seed(text);
    // Mode 0 leaves no read permission for anyone but root.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Only root can give the directories away; run as a normal user they already belong to that
    // user.
    if (geteuid() == 0) {
        // The directories are nobody's, so only the file's own mode keeps it from being read.
        ASSERT_EQ(chown(dir.Path().c_str(), AsNormalUser::nobody, AsNormalUser::nobody), 0);
        ASSERT_EQ(chown(directory.c_str(), AsNormalUser::nobody, AsNormalUser::nobody), 0);
    }
    {
        // The user is restored at the end of this block, before the chmod below, because the file
        // belongs to the user who started the test and the dropped user could not change its mode.
        AsNormalUser normalUser;
        if (!normalUser.Dropped()) {
            GTEST_SKIP() << "running as root and the user nobody cannot be taken on";
        }
        ExpectUnreadableFileStartsWithDefaults(tables, store, path, "Permission denied");
    }
    // Readable again so its text can be compared: the failed loads left it unchanged.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

TEST_F(SettingsStoreTest, AnUnwritableDirectoryFailsAtTheFirstValueWritten) {
    // A regular file where the configuration directory belongs, so no key can be created under it.
    WriteFile(directory, "not a directory");
    // The first-run write of LoadSettings is the first write, and it fails at creating the main
    // key.
    EXPECT_EQ(FailureOf([&] { store.LoadSettings(tables.settings, tables.ignoreList); }),
              "Failed to create key software\\Zembrik 2.0");
    // SavePortList fails at its own first key, the Portlist key.
    EXPECT_EQ(FailureOf([&] { store.SavePortList(tables.slots); }),
              "Failed to create key software\\Zembrik 2.0\\Portlist");
    EXPECT_EQ(ReadFile(directory), "not a directory");
}

// A running program takes the file only when it can use it whole: a start would put defaults
// and the first-run ports in place of what is missing, which would cost the running program
// its ports. Nothing is written and the registry's own warning (worded for a start) is not
// passed on: the reason given says it all.
TEST_F(SettingsStoreTest, AFileThatCannotBeUsedWholeIsNotReadForARunningProgram) {
    const std::string options = "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n";
    const std::string port = "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"47401\"\n";
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        std::string why;
    } cases[] = {
        {"missing", std::nullopt, " is missing"},
        {"empty", "", " holds no settings"},
        {"comments only", "; nothing here yet\n\n", " holds no settings"},
        {"another program's keys", "[software\\Other]\n\"a\"=\"1\"\n", " holds no settings"},
        {"not text", options + port + std::string("\0\x01\x02", 3),
         " could not be read (not a text file)"},
        {"a stray line", options + "stayontop=1\n" + port,
         " is damaged (line 3: neither a key, a value nor a comment)"},
        {"a value of another kind", options + "\"stayontop\"=dword:00000001\n" + port,
         " is damaged (Invalid data type for 'stayontop' in software\\Zembrik 2.0\\Options)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const std::string file = caseDir.File("registry");
        if (c.text) {
            WriteFile(file, *c.text);
        }
        SettingsStore caseStore(file);
        std::string whyNot;
        // No configuration at all, rather than one with defaults in place of what is missing.
        EXPECT_FALSE(caseStore.ReadConfiguration(whyNot).has_value());
        // The reason is "Settings file " and the path, followed by the text of the case.
        EXPECT_EQ(whyNot, "Settings file " + file + c.why);
        // The reason stands alone: no warning is queued.
        EXPECT_THAT(caseStore.TakeWarnings(), IsEmpty());
        if (c.text) {
            EXPECT_EQ(ReadFile(file), *c.text);
        }
        // One entry when the file existed and none when it did not: the read neither creates the
        // file nor keeps a copy.
        EXPECT_EQ(std::distance(fs::directory_iterator(caseDir.Path()), fs::directory_iterator()),
                  c.text ? 1 : 0);
    }
}

TEST_F(SettingsStoreTest, ASoundFileIsReadForARunningProgramWithoutAFirstRunOrAWrite) {
    // No first-run flag: a start would put the first-run ports over slots 0 to 5.
    const std::string text =
        "[software\\Zembrik 2.0\\Options]\n\"stayontop\"=\"1\"\n\"stealthscans\"=\"0\"\n"
        "[software\\Zembrik 2.0\\DefPortOpts]\n\"defdisablesecs\"=\"30\"\n"
        "[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"10.0.0.0/8\"\n"
        "[software\\Zembrik 2.0\\Portlist\\port7]\n\"number\"=\"12345\"\n\"protocol\"=\"udp\"\n"
        "\"usedefaults\"=\"1\"\n";
    Seed(text);
    // Preset text, to show that a successful read clears it.
    std::string whyNot = "left from before";
    const std::optional<Configuration> read = store.ReadConfiguration(whyNot);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(whyNot, "");
    EXPECT_TRUE(read->settings.stayontop);
    EXPECT_FALSE(read->settings.stealthscans);
    EXPECT_EQ(read->ignoreList[0], "10.0.0.0/8");
    // Slots 0 to 5 stay unassigned: no first-run ports are placed.
    for (int i = 0; i < slotCount; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(read->slots[i].port, i == 7 ? "12345" : "0");
        EXPECT_EQ(read->slots[i].disablesecs, 30);  // the defaults as read
    }
    EXPECT_EQ(read->slots[7].protocol, "udp");
    // The file is unchanged: the read wrote nothing.
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_THAT(store.TakeWarnings(), IsEmpty());
}

// The service's settings in /etc: read as they are, never written, comments kept; the window
// position goes to the state file and comes back from it on the next start.
TEST(ReadOnlySettingsStore, NeverWritesTheSettingsFileAndKeepsTheWindowPositionAsState) {
    TempDir dir;
    // The settings file and the state file sit in separate directories.
    const std::string configPath = dir.File("etc/registry");
    const std::string statePath = dir.File("state/registry");
    // Only the settings directory is created here; the state directory is left to the store.
    fs::create_directories(dir.File("etc"));
    const std::string text =
        "; Zembrik's settings for the service\n"
        "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n\"savewindowpos\"=\"1\"\n"
        "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"31337\"\n\"protocol\"=\"tcp\"\n";
    WriteFile(configPath, text);

    Configuration tables;
    {
        // A store with a settings path and a separate state path.
        SettingsStore store(configPath, statePath);
        bool firstRun = store.LoadSettings(tables.settings, tables.ignoreList);
        store.LoadPortList(tables.slots, tables.settings, firstRun);
        EXPECT_EQ(tables.slots[0].port.View(), "31337");
        EXPECT_FALSE(tables.slots[1].IsAssigned());
        tables.settings.top = 11;
        tables.settings.left = 22;
        tables.settings.height = 333;
        tables.settings.width = 444;
        tables.settings.killportscan = true;
        // The saves carry changed settings and a changed window position; only the window position
        // reaches a file.
        store.SaveSettings(tables.settings, tables.ignoreList);
        store.SavePortList(tables.slots);
        // Neither save warns about the file it does not write.
        EXPECT_THAT(store.TakeWarnings(), IsEmpty());
    }
    // The settings file is unchanged byte for byte, its comment line included.
    EXPECT_EQ(ReadFile(configPath), text);
    EXPECT_THAT(ReadFile(statePath), HasSubstr("\"top\"=\"11\""));
    // The state file gets the window position but not the changed killportscan.
    EXPECT_THAT(ReadFile(statePath), testing::Not(HasSubstr("killportscan")));

    Configuration again;
    SettingsStore store(configPath, statePath);
    // A new store on the same two paths: settings from the settings file, window position from the
    // state file, since savewindowpos is "1" there.
    store.LoadSettings(again.settings, again.ignoreList);
    EXPECT_EQ(again.settings.top, 11);
    EXPECT_EQ(again.settings.left, 22);
    EXPECT_EQ(again.settings.height, 333);
    EXPECT_EQ(again.settings.width, 444);
    EXPECT_FALSE(again.settings.killportscan);  // the file's setting, not the last run's
}

// A read-only file without "firstrun"="0" gets the first-run ports for this run only.
TEST(ReadOnlySettingsStore, TheFirstRunPortsOfAnEmptyFileAreNotWrittenBack) {
    TempDir dir;
    const std::string configPath = dir.File("registry");
    WriteFile(configPath, "; nothing set yet\n");
    SettingsStore store(configPath, dir.File("state/registry"));
    Configuration tables;
    // No firstrun "0" in the file, so this is a first run.
    bool firstRun = store.LoadSettings(tables.settings, tables.ignoreList);
    EXPECT_TRUE(firstRun);
    store.LoadPortList(tables.slots, tables.settings, firstRun);
    // The first-run ports reach memory.
    EXPECT_EQ(tables.slots[0].port.View(), "139");
    EXPECT_EQ(ReadFile(configPath), "; nothing set yet\n");
    // Not even the state directory is created: the first-run values go to neither file.
    EXPECT_FALSE(fs::exists(dir.File("state")));
}

}  // namespace
