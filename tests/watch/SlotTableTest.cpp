// The slot table: slot look-up by port text and protocol, defaults and the chat-client link
// test.
#include "watch/SlotTable.h"

#include <gtest/gtest.h>

namespace {

// Fills slots from index 0 in list order; slots past the list keep their fresh defaults.
WatchTables TablesWithPorts(std::initializer_list<std::pair<const char*, const char*>> ports) {
    WatchTables tables;
    int i = 0;
    for (auto [port, protocol] : ports) {
        tables.slots[i].configuration.port = port;
        tables.slots[i].configuration.protocol = protocol;
        ++i;
    }
    return tables;
}

// The port text must be exactly the plain decimal form of the wanted number: a leading zero or
// space fails, and the protocol is compared case-sensitively. In the last case the empty text
// matches nothing. The fresh slots behind it hold tcp, so a udp query for port 0 finds no slot.
TEST(FindSlot, MatchesOnlyThePlainDecimalTextAndExactProtocol) {
    struct Case {
        const char* port;
        const char* protocol;
        std::uint16_t wanted;
        const char* wantedProtocol;
        int expected;
    } cases[] = {
        {"139", "tcp", 139, "tcp", 0},   {"0139", "tcp", 139, "tcp", -1},
        {" 139", "tcp", 139, "tcp", -1}, {"139", "TCP", 139, "tcp", -1},
        {"139", "tcp", 139, "udp", -1},  {"65535", "udp", 65535, "udp", 0},
        {"", "udp", 0, "udp", -1},
    };
    for (const Case& c : cases) {
        WatchTables tables = TablesWithPorts({{c.port, c.protocol}});
        EXPECT_EQ(FindSlot(tables.slots, c.wanted, c.wantedProtocol), c.expected)
            << "port text '" << c.port << "' protocol " << c.protocol;
    }
}

// Slots are searched by index and the first match wins, so slot 1 is returned rather than slot 2.
TEST(FindSlot, ReturnsTheLowerOfTwoEqualSlots) {
    WatchTables tables = TablesWithPorts({{"53", "udp"}, {"139", "tcp"}, {"139", "tcp"}});
    EXPECT_EQ(FindSlot(tables.slots, 139, "tcp"), 1);
}

TEST(FindSlot, UnassignedSlotsMatchOnlyPortZero) {
    WatchTables tables;
    // A fresh slot does match port 0 with tcp, so a lookup for port 0 lands on slot 0 although it
    // is unassigned.
    EXPECT_EQ(FindSlot(tables.slots, 139, "tcp"), -1);
    EXPECT_EQ(FindSlot(tables.slots, 0, "tcp"), 0);
}

TEST(SlotTable, FreshTablesAreUnassignedAndCarryTheDefaults) {
    WatchTables tables;
    // Fresh slots use defaults, with protocol tcp and 60 seconds for disablesecs.
    for (const PortSlot& slot : tables.slots) {
        EXPECT_FALSE(slot.configuration.IsAssigned());
        EXPECT_EQ(slot.configuration.protocol, "tcp");
        EXPECT_TRUE(slot.configuration.usedefaults);
        EXPECT_EQ(slot.configuration.disablesecs, 60);
    }
}

// Each def setting overwrites the slot option of the same name, including copyaddress and
// playsound, which were set to the opposite value just before.
TEST(SlotTable, ApplyDefaultsCopiesEveryOptionByName) {
    AppSettings settings;
    settings.defdisable = true;
    settings.defcopyaddress = false;
    settings.defddelink = true;
    settings.defplaysound = false;
    settings.defflashicon = true;
    settings.defsoundfile = "alarm.wav";
    settings.defdisablesecs = 30;
    PortSlot slot;
    slot.configuration.copyaddress = true;
    slot.configuration.playsound = true;
    ApplyDefaults(slot.configuration, settings);
    EXPECT_TRUE(slot.configuration.disable);
    EXPECT_FALSE(slot.configuration.copyaddress);
    EXPECT_TRUE(slot.configuration.ddelink);
    EXPECT_FALSE(slot.configuration.playsound);
    EXPECT_TRUE(slot.configuration.flashicon);
    EXPECT_EQ(slot.configuration.soundfile, "alarm.wav");
    EXPECT_EQ(slot.configuration.disablesecs, 30);
}

// The answer is true when any slot wants the link, even the unassigned slot at index 49, or when
// the default setting wants it.
TEST(SlotTable, DdeLinkWantedLooksAtEverySlotAssignedOrNot) {
    WatchTables tables;
    EXPECT_FALSE(DdeLinkWanted(tables));
    tables.slots[49].configuration.ddelink = true;  // unassigned
    EXPECT_TRUE(DdeLinkWanted(tables));
    tables.slots[49].configuration.ddelink = false;
    tables.settings.defddelink = true;
    EXPECT_TRUE(DdeLinkWanted(tables));
}

// Longer text is cut to 255 characters, and short text assigned later is kept whole.
TEST(ShortString, CutsAt255Characters) {
    ShortString text(std::string(300, 'x'));
    EXPECT_EQ(text.Length(), 255u);
    text = "short";
    EXPECT_EQ(text, "short");
}

}  // namespace
