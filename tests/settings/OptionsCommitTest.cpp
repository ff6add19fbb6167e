// "Ok" and "Cancel" of the options dialog against the live tables, the real listeners on
// loopback and the real settings file: what is committed and saved, which listeners are shut
// down, and that run-time state changed while the dialog was open survives the commit.
#include "settings/OptionsFixture.h"

#include "net/BasicServerSocket.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Adds nothing to OptionsFixture; the tests work on its live tables, listeners, settings store and
// log.
class OptionsCommitTest : public OptionsFixture {};

// One Ok commits edits from three pages at once: a general box and the DDE name, two fragments,
// and ports for slots 0 and 5, where SelectSlot followed by AddPort assigns a port to the selected
// slot.
TEST_F(OptionsCommitTest, OkCommitsAndSavesSettingsFragmentsAndPorts) {
    ShowDialog();
    Click(dialog.cbStayOnTop);
    Type(dialog.DDEServiceEdit, "chat");
    dialog.PageControl->setCurrentIndex(2);
    for (const char* fragment : {"192.168", "10.0"}) {
        Type(dialog.FragEdit, fragment);
        Click(dialog.FAddBrn);
    }
    SelectSlot(0);
    AddPort("139", "tcp");
    SelectSlot(5);
    AddPort("19", "udp");
    // Unchecking cbUseDefaults comes before the click on AdvFlashIcon because a slot using the
    // defaults shows its option boxes disabled.
    Click(dialog.cbUseDefaults);
    Click(dialog.AdvFlashIcon);
    ClickOk();

    const AppSettings& settings = watch.tables.settings;
    EXPECT_TRUE(settings.stayontop);
    EXPECT_EQ(settings.defddeservicename, "chat");
    EXPECT_TRUE(settings.changed);  // for ShowOptions to apply
    // Fragments fill the ignore list from index 0 in the order they were added, and the entry
    // after the last one stays empty.
    EXPECT_EQ(watch.tables.ignoreList[0], "192.168");
    EXPECT_EQ(watch.tables.ignoreList[1], "10.0");
    EXPECT_EQ(watch.tables.ignoreList[2], "");
    EXPECT_EQ(Live(0).port, "139");
    EXPECT_TRUE(Live(0).changed);
    EXPECT_EQ(Live(5).port, "19");
    EXPECT_EQ(Live(5).protocol, "udp");
    EXPECT_FALSE(Live(5).usedefaults);
    EXPECT_TRUE(Live(5).flashicon);
    EXPECT_TRUE(dialog.OkBtn->isEnabled());

    // The saved text is matched by whole sections, so the order of the keys counts too: the
    // Options section opens with savewindowpos, runminimized, usesystray and stayontop, in that
    // order.
    const std::string saved = SettingsText();
    EXPECT_THAT(saved, HasSubstr("[software\\Zembrik 2.0\\Options]\n\"savewindowpos\"=\"0\"\n"
                                 "\"runminimized\"=\"0\"\n\"usesystray\"=\"0\"\n"
                                 "\"stayontop\"=\"1\"\n"));
    EXPECT_THAT(saved, HasSubstr("\"defddeservicename\"=\"chat\""));
    EXPECT_THAT(saved, HasSubstr("[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"192.168\"\n"
                                 "\"frag1\"=\"10.0\"\n"));
    // Slot 0 still uses the defaults and its section ends with usedefaults "1"; slot 5 has options
    // of its own, so its section lists disable, copyaddress and flashicon instead.
    EXPECT_THAT(saved, HasSubstr("[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"139\"\n"
                                 "\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n"));
    EXPECT_THAT(saved, HasSubstr("[software\\Zembrik 2.0\\Portlist\\port5]\n\"number\"=\"19\"\n"
                                 "\"protocol\"=\"udp\"\n\"disable\"=\"0\"\n"
                                 "\"copyaddress\"=\"0\"\n\"flashicon\"=\"1\"\n"));
    // An unassigned slot, such as slot 1, gets no section at all.
    EXPECT_THAT(saved, Not(HasSubstr("port1]")));
}

// Address ranges and IPv6 addresses are entries like any other: nothing on the page cuts or
// refuses them, up to the longest an address with its prefix length can be written.
TEST_F(OptionsCommitTest, TheIgnorePageTakesAddressRangesAndIpv6Addresses) {
    // The last entry, "10." with a trailing dot, is kept just as typed, like the complete ranges
    // and addresses above it.
    const std::vector<std::string> entries = {
        "192.168.0.0/16",
        "2001:db8::/32",
        "2001:db8:85a3::8a2e:370:7334",
        "::ffff:192.0.2.128",
        "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128",
        "10.",
    };
    ShowDialog();
    dialog.PageControl->setCurrentIndex(2);
    for (const std::string& entry : entries) {
        Type(dialog.FragEdit, QString::fromStdString(entry));
        Click(dialog.FAddBrn);
    }
    ClickOk();
    // No message box was shown, so no entry was refused.
    EXPECT_TRUE(shownMessages.empty());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(watch.tables.ignoreList[i], entries[i]);
    }
    EXPECT_EQ(watch.tables.ignoreList[entries.size()], "");

    // A fresh SettingsStore reads the file back, which checks that what was saved loads as the
    // same ignore list and not merely that something was written.
    SettingsStore again(settingsPath);
    AppSettings settings;
    IgnoreList saved;
    again.LoadSettings(settings, saved);
    EXPECT_EQ(saved, watch.tables.ignoreList);

    // Shown again as they were entered.
    ShowDialog();
    ASSERT_EQ(dialog.FragList->count(), static_cast<int>(entries.size()));
    for (int i = 0; i < dialog.FragList->count(); ++i) {
        EXPECT_EQ(dialog.FragList->item(i)->text().toStdString(), entries[i]);
    }
}

// Slot 0 uses the defaults and slot 1 has options of its own; the defaults are changed on page 0,
// and Ok must pass them on only to slots with usedefaults set.
TEST_F(OptionsCommitTest, SlotsUsingTheDefaultsReceiveTheNewDefaultsAtOk) {
    Live(0).port = "139";
    PortSlot& own = Live(1);
    own.port = "138";
    own.usedefaults = false;
    own.disablesecs = 5;
    ShowDialog();
    dialog.PageControl->setCurrentIndex(0);
    Click(dialog.cbPlaySound);
    Type(dialog.SFEdit, "siren.wav");
    Click(dialog.cbDisablePort);
    Type(dialog.DisableSecondsEdit, "30");
    ClickOk();

    // Slot 0 was never shown or edited, and still takes the new defaults.
    EXPECT_TRUE(Live(0).playsound);
    EXPECT_EQ(Live(0).soundfile, "siren.wav");
    EXPECT_TRUE(Live(0).disable);
    EXPECT_EQ(Live(0).disablesecs, 30);
    // Slot 49 is never assigned and still takes the new defaults.
    EXPECT_TRUE(Live(49).playsound);  // unassigned ones too
    // Slot 1 keeps its own 5 seconds and no sound, since usedefaults is false for it.
    EXPECT_FALSE(Live(1).playsound);
    EXPECT_EQ(Live(1).disablesecs, 5);
}

// Three listeners run: slot 0 moves to a new port, slot 1 is set to port 0 and so becomes
// unassigned, and slot 2 is left alone. Ok shuts down only the first two, in slot order, and
// opening the new port is left to OpenChangedPorts.
TEST_F(OptionsCommitTest, OkShutsDownChangedListenersAndShowOptionsOpensTheNewOnes) {
    const std::uint16_t moved = PortNumber(AssignLive(0));
    const std::uint16_t dropped = PortNumber(AssignLive(1));
    const std::uint16_t untouched = PortNumber(AssignLive(2));
    watch.Listeners().OpenAllPorts();
    ASSERT_TRUE(Listening(moved) && Listening(dropped) && Listening(untouched));
    // A loopback port with no listener, so Listening(target) being false after Ok shows that Ok
    // opened nothing.
    const std::uint16_t target = FreeLoopbackPort();
    // Only lines logged after this count are compared, which keeps the lines from opening the
    // three ports out of the match.
    const std::size_t before = view.logLines.size();

    ShowDialog();
    SelectSlot(0);
    AddPort(QString::number(target));
    SelectSlot(1);
    AddPort("0");
    ClickOk();

    const std::vector<std::string> all = Messages();
    // The lines from before the dialog are dropped by position, leaving only what Ok logged.
    const std::vector<std::string> logged(all.begin() + static_cast<std::ptrdiff_t>(before),
                                          all.end());
    EXPECT_THAT(logged, ElementsAre("Shutdown port " + std::to_string(moved) + " tcp",
                                    "Shutdown port " + std::to_string(dropped) + " tcp"));
    EXPECT_FALSE(Listening(moved));
    EXPECT_FALSE(Listening(dropped));
    EXPECT_TRUE(Listening(untouched));
    EXPECT_FALSE(Listening(target));
    EXPECT_THAT(SettingsText(), Not(HasSubstr("port1]")));
    EXPECT_THAT(SettingsText(), HasSubstr("\"number\"=\"" + std::to_string(target) + "\""));

    // OpenChangedPorts opens what Ok marked changed and clears the changed flags of slots 0 and 1;
    // slot 1, now port 0, stays closed.
    watch.Listeners().OpenChangedPorts();
    EXPECT_TRUE(Listening(target));
    EXPECT_FALSE(Listening(dropped));
    EXPECT_TRUE(Listening(untouched));
    EXPECT_THAT(Messages(), Contains("Ready using port " + std::to_string(target) + " tcp"));
    EXPECT_FALSE(Live(0).changed);
    EXPECT_FALSE(Live(1).changed);
}

// A slot's options can change without its listener being reopened: only "Add/Modify Port" marks a
// slot changed, so nothing is shut down and no line is logged.
TEST_F(OptionsCommitTest, EditingOptionsWithoutAddModifyLeavesTheListenerRunning) {
    const std::uint16_t port = PortNumber(AssignLive(0));
    watch.Listeners().OpenAllPorts();
    const std::size_t before = view.logLines.size();
    ShowDialog();
    SelectSlot(0);
    Click(dialog.cbUseDefaults);
    Click(dialog.AdvCopyAddress);
    ClickOk();
    EXPECT_EQ(view.logLines.size(), before);
    EXPECT_TRUE(Listening(port));
    EXPECT_TRUE(Live(0).copyaddress);
    EXPECT_FALSE(Live(0).changed);
}

// The file is saved first so savedBefore holds a real file to compare after Cancel; the edits then
// touch general boxes, two slots and both adding and removing fragments, and all of them must be
// dropped.
TEST_F(OptionsCommitTest, CancelLeavesTablesListenersAndTheSettingsFileUntouched) {
    const std::uint16_t port = PortNumber(AssignLive(0));
    watch.tables.ignoreList[0] = "192.168";
    watch.Listeners().OpenAllPorts();
    store.SaveSettings(watch.tables.settings, watch.tables.ignoreList);
    store.SavePortList(watch.CurrentConfiguration().slots);
    const std::string savedBefore = SettingsText();
    const std::size_t linesBefore = view.logLines.size();

    ShowDialog();
    Click(dialog.cbBlockScan);
    Click(dialog.cbStayOnTop);
    SelectSlot(0);
    AddPort("0");
    SelectSlot(3);
    AddPort("53");
    dialog.PageControl->setCurrentIndex(2);
    Type(dialog.FragEdit, "10.0");
    Click(dialog.FAddBrn);
    // Row 0 holds "192.168", so only Cancel explains it still being in the ignore list afterwards.
    dialog.FragList->setCurrentRow(0);
    Click(dialog.FRemoveBtn);
    ClickCancel();

    EXPECT_EQ(Live(0).port, std::to_string(port));
    EXPECT_FALSE(Live(0).changed);
    EXPECT_FALSE(Live(3).IsAssigned());
    EXPECT_FALSE(watch.tables.settings.killportscan);
    EXPECT_FALSE(watch.tables.settings.stayontop);
    EXPECT_EQ(watch.tables.ignoreList[0], "192.168");
    EXPECT_EQ(watch.tables.ignoreList[1], "");
    EXPECT_TRUE(Listening(port));
    EXPECT_EQ(SettingsText(), savedBefore);
    EXPECT_EQ(view.logLines.size(), linesBefore);

    // The next showing starts again from the live tables.
    ShowDialog();
    // A slot line reads "(protocol) port", or "unassigned" for a slot with no port.
    EXPECT_EQ(dialog.SlotList->item(0)->text().toStdString(), "(tcp) " + std::to_string(port));
    EXPECT_EQ(dialog.SlotList->item(3)->text(), "unassigned");
    EXPECT_EQ(dialog.FragList->count(), 1);
    EXPECT_FALSE(dialog.cbBlockScan->isChecked());
}

// The first showing always marks a change, so it is cancelled first; the block box does not mark
// one, yet Ok still saves its value.
TEST_F(OptionsCommitTest, ChangingOnlyBlockPortScannersSavesItWithoutMarkingAChange) {
    ShowDialog();
    ClickCancel();  // past the first showing, which always marks a change
    ShowDialog();
    Click(dialog.cbBlockScan);
    ClickOk();
    EXPECT_TRUE(watch.tables.settings.killportscan);
    EXPECT_FALSE(watch.tables.settings.changed);
    EXPECT_THAT(SettingsText(), HasSubstr("\"killportscan\"=\"1\""));
}

// Ok must carry the dialog's options into the live slot without overwriting the run-time fields
// set while the dialog was open: disabled, the countdown, the peer address and the server's
// connection limit.
TEST_F(OptionsCommitTest, RunTimeStateChangedWhileTheDialogWasOpenSurvivesOk) {
    PortSlot& slot = AssignLive(0);
    slot.disable = true;
    slot.disablesecs = 3;
    const std::uint16_t port = PortNumber(slot);
    watch.Listeners().OpenAllPorts();

    ShowDialog();
    SelectSlot(0);
    Click(dialog.cbUseDefaults);
    Click(dialog.AdvFlashIcon);
    // Meanwhile an attack disables the port, as the attack handler does, and a timer ticks.
    slot.disabled = true;
    slot.disableSecondsLeft = 3;
    slot.server->SetMaxConnections(0);
    slot.peerAddress = "127.0.0.2";
    // One tick brings the countdown from 3 to 2, which is checked after Ok.
    watch.Listeners().PDisableTimer();
    ClickOk();

    EXPECT_TRUE(slot.flashicon);
    EXPECT_TRUE(slot.disabled);
    EXPECT_EQ(slot.disableSecondsLeft, 2);
    EXPECT_EQ(slot.peerAddress, "127.0.0.2");
    EXPECT_EQ(slot.server->MaxConnections(), 0);
    // The countdown goes on and opens the port again.
    watch.Listeners().PDisableTimer();
    watch.Listeners().PDisableTimer();
    EXPECT_FALSE(slot.disabled);
    EXPECT_EQ(slot.server->MaxConnections(), 16);
    EXPECT_THAT(Messages(), Contains("Port " + std::to_string(port) + " re-enabled."));
    EXPECT_TRUE(Listening(port));
}

// A connection held by a slot whose listener Ok shuts down must end with it, so holding is false
// afterwards.
TEST_F(OptionsCommitTest, AHeldConnectionEndsWithTheListenerTheDialogShutsDown) {
    PortSlot& slot = AssignLive(0);
    watch.Listeners().OpenAllPorts();
    ShowDialog();
    SelectSlot(0);
    AddPort(QString::number(FreeLoopbackPort()));
    slot.holding = true;  // accepted while the dialog was open
    slot.holdSecondsLeft = 10;
    ClickOk();
    EXPECT_FALSE(slot.holding);
}

// With a directory at settingsPath both reading and writing fail, yet the commit to the tables in
// memory must stand.
TEST_F(OptionsCommitTest, ASettingsFileThatCannotBeWrittenIsLoggedAndTheCommitStands) {
    // A directory where the settings file should be: it can be neither read nor replaced.
    std::filesystem::create_directories(settingsPath);
    ShowDialog();
    Click(dialog.cbBlockScan);
    ClickOk();
    EXPECT_TRUE(watch.tables.settings.killportscan);
    EXPECT_THAT(Messages(), Contains(StartsWith("Settings could not be saved: ")));
    // The store's own account of the file comes after it.
    EXPECT_THAT(Messages(), Contains(StartsWith("Settings file ")));
}

}  // namespace
