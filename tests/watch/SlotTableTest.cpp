// The slot table: slot look-up by port text and protocol, defaults, the working copy and the
// chat-client link test.
#include "watch/SlotTable.h"

#include <gtest/gtest.h>

namespace {

WatchTables TablesWithPorts(std::initializer_list<std::pair<const char*, const char*>> ports) {
    WatchTables tables;
    int i = 0;
    for (auto [port, protocol] : ports) {
        tables.slots[i].port = port;
        tables.slots[i].protocol = protocol;
        ++i;
    }
    return tables;
}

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

TEST(FindSlot, ReturnsTheLowerOfTwoEqualSlots) {
    WatchTables tables = TablesWithPorts({{"53", "udp"}, {"139", "tcp"}, {"139", "tcp"}});
    EXPECT_EQ(FindSlot(tables.slots, 139, "tcp"), 1);
}

TEST(FindSlot, UnassignedSlotsMatchOnlyPortZero) {
    WatchTables tables;
    EXPECT_EQ(FindSlot(tables.slots, 139, "tcp"), -1);
    EXPECT_EQ(FindSlot(tables.slots, 0, "tcp"), 0);
}

TEST(SlotTable, FreshTablesAreUnassignedAndCarryTheDefaults) {
    WatchTables tables;
    for (const PortSlot& slot : tables.slots) {
        EXPECT_FALSE(slot.IsAssigned());
        EXPECT_EQ(slot.protocol, "tcp");
        EXPECT_TRUE(slot.usedefaults);
        EXPECT_EQ(slot.disablesecs, 60);
    }
}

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
    slot.copyaddress = true;
    slot.playsound = true;
    ApplyDefaults(slot, settings);
    EXPECT_TRUE(slot.disable);
    EXPECT_FALSE(slot.copyaddress);
    EXPECT_TRUE(slot.ddelink);
    EXPECT_FALSE(slot.playsound);
    EXPECT_TRUE(slot.flashicon);
    EXPECT_EQ(slot.soundfile, "alarm.wav");
    EXPECT_EQ(slot.disablesecs, 30);
}

TEST(SlotTable, WorkingCopyRoundTrip) {
    WatchTables tables = TablesWithPorts({{"139", "tcp"}});
    tables.settings.killportscan = true;
    TakeWorkingCopy(tables);
    EXPECT_EQ(tables.workingSlots[0].port, "139");
    EXPECT_TRUE(tables.workingSettings.killportscan);

    tables.workingSlots[1].port = "53";
    tables.workingSettings.stayontop = true;
    CommitWorkingSettings(tables);
    EXPECT_TRUE(tables.settings.stayontop);
    EXPECT_FALSE(tables.slots[1].IsAssigned());
    CommitWorkingSlots(tables);
    EXPECT_EQ(tables.slots[1].port, "53");
}

TEST(SlotTable, CommittingSlotsBringsTheConfigurationAndKeepsTheLiveRunTimeState) {
    WatchTables tables = TablesWithPorts({{"139", "tcp"}});
    TakeWorkingCopy(tables);
    PortSlot& working = tables.workingSlots[0];
    working.port = "140";
    working.protocol = "udp";
    working.disable = working.copyaddress = working.flashicon = true;
    working.playsound = working.ddelink = true;
    working.disablesecs = 5;
    working.soundfile = "alarm.wav";
    working.usedefaults = false;
    working.changed = true;
    // Meanwhile an attack disabled the live port and a connection is held.
    PortSlot& live = tables.slots[0];
    live.disabled = true;
    live.disableSecondsLeft = 42;
    live.holding = true;
    live.holdSecondsLeft = 7;
    live.active = false;
    live.peerAddress = "10.1.2.3";
    live.peerHostName = "attacker.example";

    CommitWorkingSlots(tables);

    EXPECT_EQ(live.port, "140");
    EXPECT_EQ(live.protocol, "udp");
    EXPECT_TRUE(live.disable && live.copyaddress && live.flashicon && live.playsound &&
                live.ddelink);
    EXPECT_EQ(live.disablesecs, 5);
    EXPECT_EQ(live.soundfile, "alarm.wav");
    EXPECT_FALSE(live.usedefaults);
    EXPECT_TRUE(live.changed);
    EXPECT_TRUE(live.disabled);
    EXPECT_EQ(live.disableSecondsLeft, 42);
    EXPECT_TRUE(live.holding);
    EXPECT_EQ(live.holdSecondsLeft, 7);
    EXPECT_FALSE(live.active);
    EXPECT_EQ(live.peerAddress, "10.1.2.3");
    EXPECT_EQ(live.peerHostName, "attacker.example");
}

TEST(SlotTable, DdeLinkWantedLooksAtEverySlotAssignedOrNot) {
    WatchTables tables;
    EXPECT_FALSE(DdeLinkWanted(tables));
    tables.slots[49].ddelink = true;  // unassigned
    EXPECT_TRUE(DdeLinkWanted(tables));
    tables.slots[49].ddelink = false;
    tables.settings.defddelink = true;
    EXPECT_TRUE(DdeLinkWanted(tables));
}

TEST(ShortString, CutsAt255Characters) {
    ShortString text(std::string(300, 'x'));
    EXPECT_EQ(text.Length(), 255u);
    text = "short";
    EXPECT_EQ(text, "short");
}

}  // namespace
