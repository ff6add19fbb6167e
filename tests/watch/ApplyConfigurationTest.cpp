// Applying a configuration to the watch without listeners open: what it marks for the main window
// to apply, that the slots' run-time state survives it, and that the ignore rules follow it.
#include "config/Configuration.h"
#include "watch/PortWatch.h"
#include "watch/RecordingView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A watch running slot 0 on 139 tcp and slot 1 on 53 udp, with nothing left to apply.
void Configure(PortWatch& watch) {
    Configuration configuration;
    configuration.slots[0].port = "139";
    configuration.slots[1].port = "53";
    configuration.slots[1].protocol = "udp";
    watch.Apply(configuration);
    watch.NoteSettingsApplied();
    for (PortSlot& slot : watch.tables.slots) {
        slot.changed = false;
    }
}

class ApplyConfigurationTest : public ::testing::Test {
  protected:
    ApplyConfigurationTest() { Configure(watch); }

    RecordingView view;
    PortWatch watch{view};
    WatchTables& tables = watch.tables;
};

// The reload marks by comparing; the dialog's own marks come on top and are kept.
TEST_F(ApplyConfigurationTest, MarksWhatTheRunningProgramMustActOn) {
    struct Case {
        const char* name;
        std::function<void(Configuration&)> change;
        bool settingsMarked;
        std::vector<bool> slotsMarked;  // slots 0 to 2
    } cases[] = {
        {"nothing", [](Configuration&) {}, false, {false, false, false}},
        {"stay on top",
         [](Configuration& c) { c.settings.stayontop = true; },
         true,
         {false, false, false}},
        {"stealth scans",
         [](Configuration& c) { c.settings.stealthscans = false; },
         true,
         {false, false, false}},
        {"default seconds",
         [](Configuration& c) { c.settings.defdisablesecs = 5; },
         true,
         {false, false, false}},
        {"chat service",
         [](Configuration& c) { c.settings.defddeservicename = "chat"; },
         true,
         {false, false, false}},
        // Stored and used at the next attack; nothing to apply now.
        {"port scanners",
         [](Configuration& c) { c.settings.killportscan = true; },
         false,
         {false, false, false}},
        {"notifications",
         [](Configuration& c) { c.settings.notify = false; },
         false,
         {false, false, false}},
        {"a port", [](Configuration& c) { c.slots[0].port = "140"; }, false, {true, false, false}},
        {"a protocol",
         [](Configuration& c) { c.slots[1].protocol = "tcp"; },
         false,
         {false, true, false}},
        {"a new slot",
         [](Configuration& c) { c.slots[2].port = "19"; },
         false,
         {false, false, true}},
        {"options only",
         [](Configuration& c) { c.slots[0].flashicon = true; },
         false,
         {false, false, false}},
        {"marked in the dialog",
         [](Configuration& c) {
             c.settings.changed = true;
             c.slots[0].changed = true;
         },
         true,
         {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView liveView;
        PortWatch live(liveView);
        Configure(live);
        Configuration next = live.CurrentConfiguration();
        c.change(next);
        live.Apply(next);
        EXPECT_EQ(live.tables.settings.changed, c.settingsMarked);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(live.tables.slots[i].changed, c.slotsMarked[i]) << "slot " << i;
        }
        EXPECT_TRUE(liveView.logLines.empty());  // no listener was open, so none was shut
    }
}

TEST_F(ApplyConfigurationTest, BringsTheConfigurationAndKeepsTheLiveRunTimeState) {
    Configuration next = watch.CurrentConfiguration();
    PortConfiguration& slot = next.slots[0];
    slot.port = "140";
    slot.protocol = "udp";
    slot.disable = slot.copyaddress = slot.flashicon = true;
    slot.playsound = slot.ddelink = true;
    slot.disablesecs = 5;
    slot.soundfile = "alarm.wav";
    slot.usedefaults = false;
    next.ignoreList[0] = "10.0.0.0/8";
    // Meanwhile an attack disabled the live port and a connection is held.
    PortSlot& live = tables.slots[0];
    live.disabled = true;
    live.disableSecondsLeft = 42;
    live.holding = true;
    live.holdSecondsLeft = 7;
    live.active = false;
    live.peerAddress = "10.1.2.3";
    live.peerHostName = "attacker.example";

    watch.Apply(next);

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
    EXPECT_EQ(tables.ignoreList[0], "10.0.0.0/8");
}

TEST_F(ApplyConfigurationTest, SlotsUsingTheDefaultsTakeTheAppliedDefaults) {
    Configuration next = watch.CurrentConfiguration();
    next.settings.defplaysound = true;
    next.settings.defsoundfile = "siren.wav";
    next.slots[1].usedefaults = false;
    next.slots[1].playsound = false;
    watch.Apply(next);
    EXPECT_TRUE(tables.slots[0].playsound);
    EXPECT_EQ(tables.slots[0].soundfile, "siren.wav");
    EXPECT_FALSE(tables.slots[1].playsound);
}

// The judge's rules are compiled by the apply step: they are what was applied last, whatever
// the tables held in between.
TEST_F(ApplyConfigurationTest, TheIgnoreRulesAreTheAppliedOnes) {
    const zembrik::IpAddress sender = *zembrik::IpAddress::Parse("10.1.2.3");
    const SenderName named{
        .shown = "host.trusted.example", .asLookedUp = "host.trusted.example", .confirmed = true};
    EXPECT_FALSE(watch.Road().Ignores(sender, {}));
    Configuration next = watch.CurrentConfiguration();
    next.ignoreList[0] = "::ffff:10.0.0.0/104";
    next.ignoreList[1] = "trusted.example";
    watch.Apply(next);
    EXPECT_TRUE(watch.Road().Ignores(sender, {}));
    EXPECT_TRUE(watch.Road().Ignores(*zembrik::IpAddress::Parse("192.0.2.1"), named));
    EXPECT_FALSE(watch.Road().Ignores(*zembrik::IpAddress::Parse("192.0.2.1"), {}));
    next.ignoreList = {};
    watch.Apply(next);
    EXPECT_FALSE(watch.Road().Ignores(sender, {}));
    EXPECT_FALSE(watch.Road().Ignores(*zembrik::IpAddress::Parse("192.0.2.1"), named));
}

}  // namespace
