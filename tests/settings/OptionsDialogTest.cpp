// The options dialog's controls driven as a user drives them: what each showing fills in (and
// which handlers that runs), the slot page, the number boxes, "Add/Modify Port" with its
// messages, the fragments page, the sound-file dialog, help and placement.
#include "settings/OptionsFixture.h"

#include "settings/DialogInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Collects the text of every line of a list in row order, so ElementsAre can match the whole list
// at once.
std::vector<QString> Lines(const QListWidget* list) {
    std::vector<QString> lines;
    for (int i = 0; i < list->count(); ++i) {
        lines.push_back(list->item(i)->text());
    }
    return lines;
}

// Fixture for driving the dialog control by control through the fixture's ShowDialog, Click, Type,
// SelectSlot and AddPort.
class OptionsDialogTest : public OptionsFixture {
  protected:
    // Slot 0 uses the defaults, slot 2 has options of its own; the defaults differ from both.
    void PrepareTwoKindsOfSlots() {
        // The defaults set here (sound default.wav, disable for 45 seconds, DDE link on, copy
        // address off) differ from slot 2's own values (own.wav, 30 seconds, DDE link off, copy
        // address on), so a test can tell which set a control shows.
        AppSettings& settings = watch.tables.settings;
        settings.defplaysound = true;
        settings.defsoundfile = "default.wav";
        settings.defdisable = true;
        settings.defdisablesecs = 45;
        settings.defddelink = true;
        Live(0).port = "139";
        // Slot 0 is brought in line with the defaults set just above, as a slot using them has to
        // be.
        ApplyDefaults(Live(0), settings);
        PortSlot& own = Live(2);
        own.port = "19";
        own.protocol = "udp";
        own.usedefaults = false;
        own.disable = true;
        own.disablesecs = 30;
        own.copyaddress = true;
        own.playsound = true;
        own.soundfile = "own.wav";
        own.flashicon = false;
        own.ddelink = false;
    }
};

// Runs before any showing, so the controls hold what the dialog was built with: "mirc", tcp, empty
// and disabled seconds and sound boxes.
TEST_F(OptionsDialogTest, ControlsStartWithTheirCaptionsAndStates) {
    EXPECT_EQ(dialog.windowTitle(), "Options");
    ASSERT_EQ(dialog.PageControl->count(), 4);
    EXPECT_EQ(dialog.PageControl->tabText(0), "General Options");
    EXPECT_EQ(dialog.PageControl->tabText(1), "Advanced Port Options");
    EXPECT_EQ(dialog.PageControl->tabText(2), "Ignore");
    EXPECT_EQ(dialog.PageControl->tabText(3), "More Options");
    // What the design's pages do not have is on the added page only.
    for (QWidget* added : std::initializer_list<QWidget*>{
             dialog.cbDetectStealthScans, dialog.cbShowNotifications, dialog.cbStartAtLogin,
             dialog.WebhookUrlEdit, dialog.TestAlertBtn, dialog.cbKeepHistory, dialog.ScanPortsEdit,
             dialog.MachineNameEdit}) {
        // Every added control must be somewhere on page 3 and on no part of page 0.
        EXPECT_TRUE(dialog.PageControl->widget(3)->isAncestorOf(added));
        EXPECT_FALSE(dialog.PageControl->widget(0)->isAncestorOf(added));
    }
    EXPECT_TRUE(dialog.OkBtn->isDefault());
    EXPECT_EQ(dialog.DDEServiceEdit->text(), "mirc");
    EXPECT_TRUE(dialog.cbUseDefaults->isChecked());
    EXPECT_EQ(dialog.ProtocolCombo->currentText(), "tcp");
    EXPECT_TRUE(dialog.ProtocolCombo->isEditable());
    EXPECT_EQ(dialog.ProtocolCombo->itemText(0), "tcp");
    EXPECT_EQ(dialog.ProtocolCombo->itemText(1), "udp");
    for (QLineEdit* edit : {dialog.SFEdit, dialog.DisableSecondsEdit, dialog.PlaySoundEdit,
                            dialog.AdvDisableSecondsEdit}) {
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_FALSE(edit->isEnabled());
    }
    EXPECT_FALSE(dialog.BrowseBtn->isEnabled());
    EXPECT_FALSE(dialog.AdvBrowseBtn->isEnabled());
    EXPECT_TRUE(dialog.Memo1->isReadOnly());
    // The fixed text of the help box, line breaks included.
    EXPECT_EQ(dialog.Memo1->toPlainText(),
              "Enter an address fragment here that you \nwant Zembrik to ignore.  I usually\n"
              "enter 192.168 to skip my local network\ntraffic.\n\n"
              "A range works too: 10.0.0.0/8 or\n2001:db8::/32.");
}

// The first showing moves the default seconds box from empty to "60", and its handler marks the
// settings changed; a later showing with the same values moves nothing, so changed stays false
// until a box such as stayontop's has to move.
TEST_F(OptionsDialogTest, TheFirstShowingMarksTheGeneralSettingsChangedLaterOnesOnlyOnChange) {
    ShowDialog();
    // The default seconds box went from empty to "60", which ran its handler.
    EXPECT_EQ(dialog.DisableSecondsEdit->text(), "60");
    EXPECT_TRUE(dialog.Working().settings.changed);
    ClickCancel();

    ShowDialog();
    EXPECT_FALSE(dialog.Working().settings.changed);
    ClickCancel();

    // A general option that is on moves its box, which runs its handler.
    watch.tables.settings.stayontop = true;
    ShowDialog();
    EXPECT_TRUE(dialog.cbStayOnTop->isChecked());
    EXPECT_TRUE(dialog.Working().settings.changed);
    ClickCancel();
}

// Every general setting is set in the live tables before the showing, and each box must show it; a
// checked box enables what belongs to it, e.g. cbPlaySound enables SFEdit and BrowseBtn.
TEST_F(OptionsDialogTest, EachShowingFillsTheControlsFromTheWorkingCopy) {
    AppSettings& settings = watch.tables.settings;
    settings.runminimized = settings.usesystray = settings.killportscan = true;
    settings.defcopyaddress = settings.defflashicon = settings.defplaysound = true;
    settings.defddeservicename = "chat";
    settings.defsoundfile = "alarm.wav";
    settings.defdisablesecs = 90;
    Live(0).port = "139";
    Live(2).port = "19";
    Live(2).protocol = "udp";
    watch.tables.ignoreList[0] = "192.168";
    // Only non-empty entries get a line, so the gap at 1 and 2 closes and "10.0" becomes the
    // second line.
    watch.tables.ignoreList[3] = "10.0";  // a gap left by a hand-edited file

    ShowDialog();

    EXPECT_FALSE(dialog.cbStayOnTop->isChecked());
    EXPECT_TRUE(dialog.cbRunMinimized->isChecked());
    EXPECT_TRUE(dialog.cbUseSysTray->isChecked());
    EXPECT_FALSE(dialog.cbSaveWindowPos->isChecked());
    EXPECT_TRUE(dialog.cbBlockScan->isChecked());
    EXPECT_TRUE(dialog.cbCopyAddress->isChecked());
    EXPECT_TRUE(dialog.cbFlashIcon->isChecked());
    EXPECT_FALSE(dialog.cbDDELink->isChecked());
    EXPECT_FALSE(dialog.cbDisablePort->isChecked());
    EXPECT_FALSE(dialog.DisableSecondsEdit->isEnabled());
    EXPECT_TRUE(dialog.cbPlaySound->isChecked());
    EXPECT_TRUE(dialog.SFEdit->isEnabled());
    EXPECT_TRUE(dialog.BrowseBtn->isEnabled());
    EXPECT_EQ(dialog.DDEServiceEdit->text(), "chat");
    EXPECT_EQ(dialog.SFEdit->text(), "alarm.wav");
    EXPECT_EQ(dialog.DisableSecondsEdit->text(), "90");

    // One line per slot, unassigned ones included.
    ASSERT_EQ(dialog.SlotList->count(), slotCount);
    EXPECT_EQ(dialog.SlotList->item(0)->text(), "(tcp) 139");
    EXPECT_EQ(dialog.SlotList->item(1)->text(), "unassigned");
    EXPECT_EQ(dialog.SlotList->item(2)->text(), "(udp) 19");
    // Slot 0 is selected when the dialog shows, so PortEdit holds its port, and the first fragment
    // is selected likewise.
    EXPECT_EQ(dialog.SlotList->currentRow(), 0);
    EXPECT_EQ(dialog.PortEdit->text(), "139");
    EXPECT_THAT(Lines(dialog.FragList), ElementsAre("192.168", "10.0"));
    EXPECT_EQ(dialog.FragList->currentRow(), 0);
    // Filling the controls stored the very values they show.
    EXPECT_EQ(dialog.Working().settings.defddeservicename, "chat");
    EXPECT_EQ(dialog.Working().settings.defdisablesecs, 90);
    EXPECT_THAT(shownMessages, IsEmpty());
}

// Slot 2 is selected before slot 0, so the controls must be refilled from slot 0 and not be left
// over from the showing.
TEST_F(OptionsDialogTest, ASlotUsingTheDefaultsShowsThemWithItsOptionControlsDisabled) {
    PrepareTwoKindsOfSlots();
    ShowDialog();
    SelectSlot(2);
    SelectSlot(0);
    EXPECT_TRUE(dialog.cbUseDefaults->isChecked());
    EXPECT_EQ(dialog.PortEdit->text(), "139");
    EXPECT_EQ(dialog.ProtocolCombo->currentText(), "tcp");
    EXPECT_TRUE(dialog.AdvPlaySound->isChecked());
    EXPECT_TRUE(dialog.AdvPortDisable->isChecked());
    EXPECT_TRUE(dialog.AdvDDELink->isChecked());
    EXPECT_FALSE(dialog.AdvCopyAddress->isChecked());
    EXPECT_EQ(dialog.PlaySoundEdit->text(), "default.wav");
    EXPECT_EQ(dialog.AdvDisableSecondsEdit->text(), "45");
    for (QWidget* control : std::initializer_list<QWidget*>{
             dialog.AdvPlaySound, dialog.PlaySoundEdit, dialog.AdvBrowseBtn, dialog.AdvDDELink,
             dialog.AdvPortDisable, dialog.AdvDisableSecondsEdit, dialog.AdvCopyAddress,
             dialog.AdvFlashIcon}) {
        // The class name tells which control failed, since the list mixes check boxes, edits and a
        // button.
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    }
}

// Showing slot 2 must fill and enable all of its option controls without writing any value back
// into Working(2).
TEST_F(OptionsDialogTest, ASlotWithOptionsOfItsOwnShowsThemEnabled) {
    PrepareTwoKindsOfSlots();
    ShowDialog();
    SelectSlot(2);
    EXPECT_FALSE(dialog.cbUseDefaults->isChecked());
    EXPECT_EQ(dialog.PortEdit->text(), "19");
    EXPECT_EQ(dialog.ProtocolCombo->currentText(), "udp");
    EXPECT_TRUE(dialog.AdvPortDisable->isChecked());
    EXPECT_EQ(dialog.AdvDisableSecondsEdit->text(), "30");
    EXPECT_TRUE(dialog.AdvDisableSecondsEdit->isEnabled());
    EXPECT_TRUE(dialog.AdvPlaySound->isChecked());
    EXPECT_EQ(dialog.PlaySoundEdit->text(), "own.wav");
    EXPECT_TRUE(dialog.PlaySoundEdit->isEnabled());
    EXPECT_TRUE(dialog.AdvBrowseBtn->isEnabled());
    EXPECT_TRUE(dialog.AdvCopyAddress->isChecked());
    EXPECT_FALSE(dialog.AdvDDELink->isChecked());
    EXPECT_FALSE(dialog.AdvFlashIcon->isChecked());
    for (QCheckBox* box : {dialog.AdvPlaySound, dialog.AdvDDELink, dialog.AdvPortDisable,
                           dialog.AdvCopyAddress, dialog.AdvFlashIcon}) {
        EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
    }
    // Showing it stored nothing new into the slot.
    EXPECT_EQ(Working(2).disablesecs, 30);
    EXPECT_EQ(Working(2).soundfile, "own.wav");
}

// Slot 3 has disable and sound off with 7 seconds and kept.wav; showing it puts the default 45
// seconds and default.wav into its disabled boxes, and because those boxes store what they show,
// the working slot takes these values. Slot 2 is shown first so the box holds 30 and the 45 must
// have been written.
TEST_F(OptionsDialogTest, ShowingASlotWithDisableOffGivesItTheDefaultSeconds) {
    PrepareTwoKindsOfSlots();
    PortSlot& quiet = Live(3);
    quiet.port = "53";
    quiet.usedefaults = false;
    quiet.disable = false;
    quiet.disablesecs = 7;
    quiet.playsound = false;
    quiet.soundfile = "kept.wav";
    ShowDialog();
    SelectSlot(2);  // the seconds box now shows 30
    SelectSlot(3);
    EXPECT_EQ(dialog.AdvDisableSecondsEdit->text(), "45");
    EXPECT_FALSE(dialog.AdvDisableSecondsEdit->isEnabled());
    EXPECT_EQ(Working(3).disablesecs, 45);
    // The sound box shows the default file, which becomes the slot's own as well.
    EXPECT_EQ(dialog.PlaySoundEdit->text(), "default.wav");
    EXPECT_EQ(Working(3).soundfile, "default.wav");
}

// Checking usedefaults copies the working defaults into slot 2 (disable, sound and DDE link on,
// copy address and flash icon off, 45 seconds, default.wav); unchecking keeps the copied values
// and does not bring back slot 2's own 30 seconds and own.wav.
TEST_F(OptionsDialogTest, UseDefaultsCopiesTheWorkingDefaultsAndUncheckingKeepsThem) {
    PrepareTwoKindsOfSlots();
    ShowDialog();
    SelectSlot(2);
    Click(dialog.cbUseDefaults);
    PortConfiguration& slot = Working(2);
    EXPECT_TRUE(slot.usedefaults);
    EXPECT_TRUE(slot.disable && slot.playsound && slot.ddelink);
    EXPECT_FALSE(slot.copyaddress || slot.flashicon);
    EXPECT_EQ(slot.disablesecs, 45);
    EXPECT_EQ(slot.soundfile, "default.wav");
    EXPECT_EQ(dialog.AdvDisableSecondsEdit->text(), "45");
    EXPECT_EQ(dialog.PlaySoundEdit->text(), "default.wav");
    EXPECT_FALSE(dialog.PlaySoundEdit->isEnabled());
    EXPECT_FALSE(dialog.AdvDisableSecondsEdit->isEnabled());

    Click(dialog.cbUseDefaults);
    EXPECT_FALSE(slot.usedefaults);
    EXPECT_TRUE(slot.disable && slot.playsound && slot.ddelink);
    EXPECT_EQ(slot.disablesecs, 45);
    EXPECT_EQ(slot.soundfile, "default.wav");
    EXPECT_TRUE(dialog.AdvPlaySound->isEnabled());
    EXPECT_TRUE(dialog.PlaySoundEdit->isEnabled());
    EXPECT_TRUE(dialog.AdvDisableSecondsEdit->isEnabled());
    // The live table has not been touched.
    EXPECT_FALSE(Live(2).usedefaults);
    EXPECT_EQ(Live(2).disablesecs, 30);
}

// Each click flips slot 2's value: DDE link from off to on, flash icon from off to on, copy
// address from on to off; seconds and sound file are typed while their boxes are enabled, and
// unchecking disable and sound then disables those boxes.
TEST_F(OptionsDialogTest, PerSlotControlsStoreIntoTheSelectedSlotOnly) {
    PrepareTwoKindsOfSlots();
    ShowDialog();
    SelectSlot(2);
    Click(dialog.AdvDDELink);
    Click(dialog.AdvFlashIcon);
    Click(dialog.AdvCopyAddress);
    Type(dialog.AdvDisableSecondsEdit, "120");
    Type(dialog.PlaySoundEdit, "siren.wav");
    Click(dialog.AdvPortDisable);
    EXPECT_FALSE(dialog.AdvDisableSecondsEdit->isEnabled());
    Click(dialog.AdvPlaySound);
    EXPECT_FALSE(dialog.PlaySoundEdit->isEnabled());
    EXPECT_FALSE(dialog.AdvBrowseBtn->isEnabled());

    const PortConfiguration& slot = Working(2);
    EXPECT_TRUE(slot.ddelink);
    EXPECT_TRUE(slot.flashicon);
    EXPECT_FALSE(slot.copyaddress);
    EXPECT_EQ(slot.disablesecs, 120);
    EXPECT_EQ(slot.soundfile, "siren.wav");
    EXPECT_FALSE(slot.disable);
    EXPECT_FALSE(slot.playsound);
    EXPECT_FALSE(slot.changed);  // only "Add/Modify Port" marks a slot
    // Slot 0 and the live slot 2 are left as they were.
    EXPECT_FALSE(Working(0).flashicon);
    EXPECT_FALSE(Live(2).ddelink);
}

// Every field starts false here, so one click sets it; changed is cleared before each click so
// only that click's effect is read. The first five boxes mark a change, the other five do not.
TEST_F(OptionsDialogTest, GeneralControlsStoreTheirValueAndSomeMarkAChange) {
    struct Case {
        QCheckBox* box;
        bool AppSettings::*field;
        bool marksChanged;
    } cases[] = {
        {dialog.cbStayOnTop, &AppSettings::stayontop, true},
        {dialog.cbRunMinimized, &AppSettings::runminimized, true},
        {dialog.cbUseSysTray, &AppSettings::usesystray, true},
        {dialog.cbSaveWindowPos, &AppSettings::savewindowpos, true},
        {dialog.cbDisablePort, &AppSettings::defdisable, true},
        {dialog.cbBlockScan, &AppSettings::killportscan, false},
        {dialog.cbDDELink, &AppSettings::defddelink, false},
        {dialog.cbCopyAddress, &AppSettings::defcopyaddress, false},
        {dialog.cbFlashIcon, &AppSettings::defflashicon, false},
        {dialog.cbPlaySound, &AppSettings::defplaysound, false},
    };
    ShowDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->text().toStdString());
        dialog.Working().settings.changed = false;
        Click(c.box);
        EXPECT_TRUE(dialog.Working().settings.*c.field);
        EXPECT_EQ(dialog.Working().settings.changed, c.marksChanged);
        EXPECT_FALSE(watch.tables.settings.*c.field);
    }
    // The clicks on cbPlaySound and cbDisablePort enabled these two edits, so they can now take
    // typing.
    EXPECT_TRUE(dialog.SFEdit->isEnabled());
    EXPECT_TRUE(dialog.DisableSecondsEdit->isEnabled());

    // Typing a sound file stores it without marking a change, while typing a DDE service name
    // marks one.
    dialog.Working().settings.changed = false;
    Type(dialog.SFEdit, "/sounds/a b.wav");
    EXPECT_EQ(dialog.Working().settings.defsoundfile, "/sounds/a b.wav");
    EXPECT_FALSE(dialog.Working().settings.changed);
    Type(dialog.DDEServiceEdit, "chat");
    EXPECT_EQ(dialog.Working().settings.defddeservicename, "chat");
    EXPECT_TRUE(dialog.Working().settings.changed);
}

// Every text is put in at once; a refused one shows one message, empties the box and stores
// nothing. Accepted values run from 0 to 65535, and "$1E" is read as hexadecimal, storing 30;
// "99999" and "65536" are too large, "-5" is negative and "1 0" has a space.
TEST_F(OptionsDialogTest, SecondsBoxesRefuseWhatIsNoCountOfSeconds) {
    PrepareTwoKindsOfSlots();
    ShowDialog();
    SelectSlot(2);
    struct Case {
        QString text;
        bool stored;
        std::uint16_t value;
    } cases[] = {
        {"x", false, 0},     {"99999", false, 0}, {"-5", false, 0},
        {"65536", false, 0}, {"1 0", false, 0},   {"120", true, 120},
        {"0", true, 0},      {"$1E", true, 30},   {"65535", true, 65535},
    };
    // The same cases go through the default seconds box and slot 2's seconds box, each paired with
    // a pointer to the field it stores into.
    for (auto [box, field] :
         {std::pair{dialog.DisableSecondsEdit, &dialog.Working().settings.defdisablesecs},
          std::pair{dialog.AdvDisableSecondsEdit, &Working(2).disablesecs}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            *field = 77;
            shownMessages.clear();
            box->setText(c.text);  // at once, as pasted
            if (c.stored) {
                EXPECT_EQ(*field, c.value);
                EXPECT_THAT(shownMessages, IsEmpty());
                EXPECT_EQ(box->text(), c.text);
            } else {
                EXPECT_EQ(*field, 77);
                EXPECT_THAT(shownMessages, ElementsAre("You have specified an invalid number."));
                EXPECT_TRUE(box->text().isEmpty());
            }
        }
    }
}

TEST_F(OptionsDialogTest, TypingALetterIntoASecondsBoxEmptiesIt) {
    ShowDialog();
    dialog.Working().settings.changed = false;
    // The click enables the seconds box so it can take keys; changed is cleared after it, so only
    // the typing is read.
    Click(dialog.cbDisablePort);
    dialog.Working().settings.changed = false;
    Type(dialog.DisableSecondsEdit, "3x");
    EXPECT_THAT(shownMessages, ElementsAre("You have specified an invalid number."));
    EXPECT_TRUE(dialog.DisableSecondsEdit->text().isEmpty());
    // "3" was stored before the letter came, and only that marked a change.
    EXPECT_EQ(dialog.Working().settings.defdisablesecs, 3);
    EXPECT_TRUE(dialog.Working().settings.changed);
}

// Each refused text shows the port-number message, resets PortEdit to "0" and leaves slot 3,
// assigned to 53, as it was; the texts cover empty, negative, above 65535, a space inside, and 300
// digits.
TEST_F(OptionsDialogTest, AddPortRefusesTextsThatAreNoPortNumber) {
    Live(3).port = "53";
    ShowDialog();
    SelectSlot(3);
    for (const QString& text : {QString("abc"), QString(""), QString("-1"), QString("70000"),
                                QString("65536"), QString("1 39"), QString(300, '1')}) {
        // Only the first 20 characters go into the trace, which keeps the 300-digit case readable.
        SCOPED_TRACE(text.left(20).toStdString());
        shownMessages.clear();
        AddPort(text);
        EXPECT_THAT(shownMessages, ElementsAre("You have specified an invalid port number."));
        EXPECT_EQ(dialog.PortEdit->text(), "0");
        EXPECT_EQ(Working(3).port, "53");
        EXPECT_FALSE(Working(3).changed);
        EXPECT_EQ(dialog.SlotList->item(3)->text(), "(tcp) 53");
    }
}

// Each case goes into slot 4 and is stored as a plain decimal number in lower case: "0139", "+139"
// and "$8B" all become "139", and "TCP" becomes "tcp". changed is cleared before each so every
// AddPort must set it again.
TEST_F(OptionsDialogTest, AddPortStoresThePlainNumberAndTheProtocolInLowerCase) {
    struct Case {
        QString port;
        QString protocol;
        const char* storedPort;
        const char* storedProtocol;
    } cases[] = {
        {"139", "tcp", "139", "tcp"},  {"0139", "tcp", "139", "tcp"},
        {"+139", "udp", "139", "udp"}, {"$8B", "tcp", "139", "tcp"},
        {"139", "TCP", "139", "tcp"},  {"65535", "Udp", "65535", "udp"},
        {"1", "tcp", "1", "tcp"},
    };
    ShowDialog();
    SelectSlot(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.toStdString() + " " + c.protocol.toStdString());
        Working(4).changed = false;
        AddPort(c.port, c.protocol);
        EXPECT_THAT(shownMessages, IsEmpty());
        EXPECT_EQ(Working(4).port, c.storedPort);
        EXPECT_EQ(Working(4).protocol, c.storedProtocol);
        EXPECT_TRUE(Working(4).changed);
        EXPECT_EQ(dialog.SlotList->item(4)->text().toStdString(),
                  std::string("(") + c.storedProtocol + ") " + c.storedPort);
        EXPECT_EQ(dialog.PortEdit->text(), c.storedPort);
        EXPECT_EQ(dialog.SlotList->currentRow(), 4);
    }
    // Only the working copy was assigned; the live slot is untouched.
    EXPECT_FALSE(Live(4).IsAssigned());
}

// Only tcp and udp are taken; "tcp " with a trailing space is refused too, so the protocol text is
// not trimmed.
TEST_F(OptionsDialogTest, AddPortRefusesOtherProtocols) {
    ShowDialog();
    SelectSlot(4);
    for (const QString& protocol : {QString("icmp"), QString(""), QString("tcp ")}) {
        shownMessages.clear();
        AddPort("139", protocol);
        EXPECT_THAT(shownMessages, ElementsAre("You have specified an invalid protocol."));
        EXPECT_FALSE(Working(4).IsAssigned());
        EXPECT_FALSE(Working(4).changed);
    }
}

// The duplicate test compares the numeric port and the lower-cased protocol, so "0139" with "TCP"
// clashes with slot 0's 139 tcp; the same number in udp is taken, and a slot given its own port
// again is no duplicate.
TEST_F(OptionsDialogTest, AddPortRefusesTheSamePortTwiceInOneProtocol) {
    Live(0).port = "139";
    ShowDialog();
    SelectSlot(3);
    AddPort("139", "tcp");
    EXPECT_THAT(shownMessages, ElementsAre("You cannot enter the same port twice."));
    EXPECT_FALSE(Working(3).IsAssigned());
    EXPECT_FALSE(Working(3).changed);
    AddPort("0139", "TCP");  // the same port, written differently
    EXPECT_EQ(shownMessages.size(), 2u);
    EXPECT_FALSE(Working(3).IsAssigned());

    shownMessages.clear();
    AddPort("139", "udp");
    EXPECT_THAT(shownMessages, IsEmpty());
    EXPECT_EQ(Working(3).port, "139");
    EXPECT_EQ(Working(3).protocol, "udp");

    SelectSlot(0);
    AddPort("139", "tcp");  // a slot's own port again
    EXPECT_THAT(shownMessages, IsEmpty());
    EXPECT_TRUE(Working(0).changed);
}

// Any text whose number is zero ("0", "00", "$0") makes slot 2 unassigned: port "0", protocol back
// to tcp, usedefaults on and changed set. Each pass resets the live slot and ends with Cancel, so
// every showing starts from the same live values.
TEST_F(OptionsDialogTest, PortZeroMakesTheSlotUnassignedWithTheDefaults) {
    for (const QString& zero : {QString("0"), QString("00"), QString("$0")}) {
        SCOPED_TRACE(zero.toStdString());
        Live(2).port = "19";
        Live(2).protocol = "udp";
        Live(2).usedefaults = false;
        Live(2).ddelink = true;
        ShowDialog();
        SelectSlot(2);
        AddPort(zero, "udp");
        EXPECT_THAT(shownMessages, IsEmpty());
        EXPECT_EQ(dialog.SlotList->item(2)->text(), "unassigned");
        EXPECT_EQ(Working(2).port, "0");
        EXPECT_EQ(Working(2).protocol, "tcp");
        EXPECT_TRUE(Working(2).usedefaults);
        EXPECT_TRUE(Working(2).ddelink);  // its options stay until the defaults come at "Ok"
        EXPECT_TRUE(Working(2).changed);
        ClickCancel();
    }
}

// FAddBrn appends the edit's text and empties the edit; a click on a line copies it into the edit,
// and FRemoveBtn removes the current line and empties the edit again.
TEST_F(OptionsDialogTest, FragmentsAreAddedShownAndRemoved) {
    watch.tables.ignoreList[0] = "192.168";
    ShowDialog();
    dialog.PageControl->setCurrentIndex(2);
    Type(dialog.FragEdit, "10.0");
    Click(dialog.FAddBrn);
    EXPECT_TRUE(dialog.FragEdit->text().isEmpty());
    Type(dialog.FragEdit, "10.0");
    Click(dialog.FAddBrn);  // duplicates are the user's business
    EXPECT_THAT(Lines(dialog.FragList), ElementsAre("192.168", "10.0", "10.0"));

    ClickLine(dialog.FragList, 1);
    EXPECT_EQ(dialog.FragEdit->text(), "10.0");
    Click(dialog.FRemoveBtn);
    EXPECT_TRUE(dialog.FragEdit->text().isEmpty());
    EXPECT_THAT(Lines(dialog.FragList), ElementsAre("192.168", "10.0"));
    // The ignore list itself changes only at "Ok".
    EXPECT_EQ(watch.tables.ignoreList[1], "");
}

// An empty edit adds no line and shows no message.
TEST_F(OptionsDialogTest, AnEmptyFragmentAddsNothing) {
    watch.tables.ignoreList[0] = "192.168";
    ShowDialog();
    dialog.PageControl->setCurrentIndex(2);
    Type(dialog.FragEdit, "");
    Click(dialog.FAddBrn);
    EXPECT_THAT(Lines(dialog.FragList), ElementsAre("192.168"));
    EXPECT_THAT(shownMessages, IsEmpty());
}

// Sixty adds against a list that holds ignoreListSize lines: the first 50 go in, and each of the
// last 10 shows the limit message, so 10 messages in all.
TEST_F(OptionsDialogTest, TheFiftyFirstFragmentIsRefusedAndNothingChanges) {
    ShowDialog();
    dialog.PageControl->setCurrentIndex(2);
    for (int i = 0; i < 60; ++i) {
        dialog.FragEdit->setText(QString("10.%1.").arg(i));
        Click(dialog.FAddBrn);
    }
    EXPECT_EQ(dialog.FragList->count(), ignoreListSize);
    ASSERT_EQ(shownMessages.size(), 10u);
    EXPECT_EQ(shownMessages.front(), "You cannot enter more than 50 fragments.");
    // The 60th text, "10.59.", was refused and stays in the edit; row 49, the last one, holds the
    // 50th text "10.49.".
    EXPECT_EQ(dialog.FragEdit->text(), "10.59.");  // kept, so the user can remove one first
    EXPECT_EQ(dialog.FragList->item(49)->text(), "10.49.");
}

// Browse puts soundChoice into the box, and the box stores it; an empty soundChoice leaves both
// the box and the slot's sound file as they were.
TEST_F(OptionsDialogTest, BrowsePutsTheChosenSoundFileIntoItsBox) {
    PrepareTwoKindsOfSlots();
    ShowDialog();
    soundChoice = "/nowhere/missing.wav";  // the player skips what it cannot play
    Click(dialog.BrowseBtn);
    EXPECT_EQ(dialog.SFEdit->text(), soundChoice);
    EXPECT_EQ(dialog.Working().settings.defsoundfile, "/nowhere/missing.wav");

    SelectSlot(2);
    soundChoice = "/sounds/own2.wav";
    Click(dialog.AdvBrowseBtn);
    EXPECT_EQ(Working(2).soundfile, "/sounds/own2.wav");

    soundChoice.clear();  // cancelled
    Click(dialog.AdvBrowseBtn);
    EXPECT_EQ(Working(2).soundfile, "/sounds/own2.wav");
}

// A real TOptions opens the real QFileDialog from GetSound; the zero timer fires inside that
// dialog's modal loop, reads its title, filters and mode, and accepts a file that is no sound,
// which GetSound returns as it is.
TEST_F(OptionsDialogTest, TheLoadSoundFileDialogOffersSoundFilesAndReturnsThePath) {
    const std::string notASound = dir.File("notes.txt");
    WriteFile(notASound, "not a sound");
    TOptions real(&mainWindow, store, watch.eventLog, "help.html");
    QString title;
    QStringList filters;
    bool existingOnly = false;
    QTimer::singleShot(0, [&] {
        auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(fileDialog, nullptr);
        title = fileDialog->windowTitle();
        filters = fileDialog->nameFilters();
        // ExistingFile together with ReadOnly means only a file that already exists can be chosen.
        existingOnly = fileDialog->fileMode() == QFileDialog::ExistingFile &&
                       fileDialog->testOption(QFileDialog::ReadOnly);
        fileDialog->selectFile(QString::fromStdString(notASound));
        QMetaObject::invokeMethod(fileDialog, "accept");
    });
    EXPECT_EQ(real.GetSound().toStdString(), notASound);
    EXPECT_EQ(title, "Load sound file");
    EXPECT_EQ(filters,
              QStringList({"Wave Files (*.wav)", "Midi Files (*.mid)", "Other Files (*)"}));
    EXPECT_TRUE(existingOnly);
}

// The button and F1 from the port edit on page 1 must each open topic 60; the dialog has to be the
// active window first, or the F1 key would not reach the focused edit.
TEST_F(OptionsDialogTest, HelpButtonAndF1OpenTopic60) {
    ShowDialog();
    Click(dialog.HelpBtn);
    dialog.PageControl->setCurrentIndex(1);
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.PortEdit->setFocus();
    QTest::keyClick(dialog.PortEdit, Qt::Key_F1);
    EXPECT_THAT(helpTopics, ElementsAre(60, 60));
}

// A real TOptions shows a real QMessageBox when "abc" is refused; the zero timer reads the box
// from inside its modal loop, checks it has one button and clicks it. The box's top-left must
// equal the dialog's top-left.
TEST_F(OptionsDialogTest, InputErrorsAppearInAnInformationBoxAtTheDialogsCorner) {
    TOptions real(&mainWindow, store, watch.eventLog, "help.html");
    real.Edit(watch.CurrentConfiguration());
    real.show();
    QString text;
    QString caption;
    QPoint corner;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        corner = box->frameGeometry().topLeft();
        ASSERT_EQ(box->buttons().size(), 1);
        box->buttons().front()->click();
    });
    real.PortEdit->setText("abc");
    QTest::mouseClick(real.AddPortBtn, Qt::LeftButton);
    EXPECT_EQ(text, "You have specified an invalid port number.");
    EXPECT_EQ(caption, "Zembrik 2.0a");
    EXPECT_EQ(corner, real.frameGeometry().topLeft());
    real.hide();
}

// The first showing puts the dialog's top-left on the main window's top-left.
TEST_F(OptionsDialogTest, PlacedAtTheMainWindowsTopAndLeft) {
    const int screenHeight = mainWindow.screen()->geometry().height();
    ShowDialog();
    EXPECT_EQ(dialog.frameGeometry().topLeft(), mainWindow.frameGeometry().topLeft());
    const int dialogHeight = dialog.frameGeometry().height();
    const int keptLeft = dialog.frameGeometry().left();
    ClickCancel();

    // A main window at the left edge or beyond leaves the dialog's left where it was.
    mainWindow.move(-40, 10);
    ShowDialog();
    EXPECT_EQ(dialog.frameGeometry().left(), keptLeft);
    EXPECT_EQ(dialog.frameGeometry().top(), mainWindow.frameGeometry().top());
    ClickCancel();

    // Near the bottom the dialog moves up to end at the screen's edge.
    mainWindow.move(200, screenHeight - 50);
    ShowDialog();
    EXPECT_EQ(dialog.frameGeometry().left(), mainWindow.frameGeometry().left());
    // The top becomes screenHeight minus dialogHeight, e.g. a 1080 high screen and a 500 high
    // dialog give 580, above the main window's top at 1030.
    EXPECT_EQ(dialog.frameGeometry().top(), screenHeight - dialogHeight);
    ClickCancel();
}

// The same dialog object is shown again, so the current tab and a text typed but not added stay
// after Cancel.
TEST_F(OptionsDialogTest, TheCurrentPageAndTheControlsStayBetweenShowings) {
    ShowDialog();
    dialog.PageControl->setCurrentIndex(2);
    Type(dialog.FragEdit, "half typed");
    ClickCancel();
    ShowDialog();
    EXPECT_EQ(dialog.PageControl->currentIndex(), 2);
    EXPECT_EQ(dialog.FragEdit->text(), "half typed");
}

// Esc and closing the window both end with mrCancel and hide the dialog.
TEST_F(OptionsDialogTest, EscAndTheCloseBoxCancel) {
    ShowDialog();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), TOptions::mrCancel);
    EXPECT_FALSE(dialog.isVisible());
    ShowDialog();
    dialog.close();
    EXPECT_EQ(dialog.result(), TOptions::mrCancel);
}

// Execute runs modally, so each click is queued on a zero timer to run inside its loop; Ok returns
// mrOk and Cancel returns mrCancel.
TEST_F(OptionsDialogTest, ExecuteReturnsOkForOk) {
    QTimer::singleShot(0, [this] { QTest::mouseClick(dialog.OkBtn, Qt::LeftButton); });
    EXPECT_EQ(dialog.Execute(watch.CurrentConfiguration()), TOptions::mrOk);
    QTimer::singleShot(0, [this] { QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton); });
    EXPECT_EQ(dialog.Execute(watch.CurrentConfiguration()), TOptions::mrCancel);
}

// Ok must stay the default button on every showing, including after the last one ended with a
// click on Ok; each pass types its own name, so the stored name proves that this pass's Enter
// committed.
TEST_F(OptionsDialogTest, EnterMeansOkOnEveryShowing) {
    for (int showing = 1; showing <= 3; ++showing) {
        SCOPED_TRACE(showing);
        ShowDialog();
        EXPECT_TRUE(dialog.OkBtn->isDefault());
        Type(dialog.DDEServiceEdit, QString("chat%1").arg(showing));
        // Where the focus is, as a user's Enter finds it; the first showings end with a click
        // on "Ok", which takes the focus.
        QWidget* focus = dialog.focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), TOptions::mrOk);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.Working().settings.defddeservicename, "chat" + std::to_string(showing));
        // Shown again and closed with a click on Ok, so the next pass starts after such a click.
        ShowDialog();
        ClickOk();
    }
}

// A click on a line that is already current must refill the edits though currentRow does not
// change: FragEdit gets "192.168", and PortEdit loses the "4444" that was never added for slot 0's
// "139".
TEST_F(OptionsDialogTest, AClickOnTheAlreadySelectedLineShowsItAgain) {
    PrepareTwoKindsOfSlots();
    watch.tables.ignoreList[0] = "192.168";
    ShowDialog();

    // Line 0 of both lists is selected when the dialog opens.
    dialog.PageControl->setCurrentIndex(2);
    ASSERT_EQ(dialog.FragList->currentRow(), 0);
    ClickLine(dialog.FragList, 0);
    EXPECT_EQ(dialog.FragEdit->text(), "192.168");

    dialog.PageControl->setCurrentIndex(1);
    Type(dialog.PortEdit, "4444");  // typed but never added
    ASSERT_EQ(dialog.SlotList->currentRow(), 0);
    ClickLine(dialog.SlotList, 0);
    EXPECT_EQ(dialog.PortEdit->text(), "139");
}

// Arrow keys change the current row without a click, and each move must show its slot: row 1 is
// unassigned and shows "0", row 2 shows 19 with its own options.
TEST_F(OptionsDialogTest, MovingThroughTheSlotsByKeyboardShowsEachSlot) {
    PrepareTwoKindsOfSlots();
    ShowDialog();
    dialog.PageControl->setCurrentIndex(1);
    dialog.SlotList->setFocus();
    QTest::keyClick(dialog.SlotList, Qt::Key_Down);
    EXPECT_EQ(dialog.PortEdit->text(), "0");  // slot 1 is unassigned
    QTest::keyClick(dialog.SlotList, Qt::Key_Down);
    EXPECT_EQ(dialog.PortEdit->text(), "19");
    EXPECT_FALSE(dialog.cbUseDefaults->isChecked());
}

// Widths are measured in the box's own font: a whole sound path must fit, and a seconds box must
// fit "65535" but be at most three times as wide.
TEST_F(OptionsDialogTest, PathAndSecondsBoxesAreSizedToWhatTheyHold) {
    ShowDialog();
    const QString path = "/usr/share/sounds/alsa/Front_Center.wav";
    const QString seconds = "65535";
    for (QLineEdit* soundFile : {dialog.SFEdit, dialog.PlaySoundEdit}) {
        const QFontMetrics metrics(soundFile->font());
        EXPECT_GE(soundFile->width(), metrics.horizontalAdvance(path)) << "a whole path shows";
    }
    for (QLineEdit* box : {dialog.DisableSecondsEdit, dialog.AdvDisableSecondsEdit}) {
        const int digits = QFontMetrics(box->font()).horizontalAdvance(seconds);
        EXPECT_GE(box->width(), digits) << "five digits show";
        EXPECT_LE(box->width(), 3 * digits) << "and not much more";
    }
}

}  // namespace

namespace {

// sendTestAlert is replaced by a recorder, so the test button hands over the working settings with
// the unsaved URL and format; the live table keeps the old URL until Ok.
TEST_F(OptionsDialogTest, TheWebhookBoxesEditTheWorkingCopyAndTheTestButtonSendsIt) {
    watch.tables.settings.webhookurl = "https://push.example/zembrik";
    watch.tables.settings.webhookformat = "ntfy";
    std::vector<AppSettings> sent;
    dialog.sendTestAlert = [&sent](const AppSettings& settings) { sent.push_back(settings); };
    ShowDialog();
    EXPECT_EQ(dialog.WebhookUrlEdit->text(), "https://push.example/zembrik");
    EXPECT_EQ(dialog.WebhookFormatCombo->currentText(), "ntfy");

    Type(dialog.WebhookUrlEdit, "http://127.0.0.1:9/hook");
    dialog.WebhookFormatCombo->setCurrentIndex(dialog.WebhookFormatCombo->findText("slack"));
    Click(dialog.TestAlertBtn);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].webhookurl, "http://127.0.0.1:9/hook");
    EXPECT_EQ(sent[0].webhookformat, "slack");
    // Trying a receiver does not apply it.
    EXPECT_EQ(watch.tables.settings.webhookurl, "https://push.example/zembrik");

    ClickOk();
    EXPECT_EQ(watch.tables.settings.webhookurl, "http://127.0.0.1:9/hook");
    EXPECT_THAT(SettingsText(), ::testing::HasSubstr("\"webhookformat\"=\"slack\""));
}

// The added page edits what only the settings file held before: the history, the events file,
// the metrics folder, the scan rule and the webhook's header, CA file and machine name.
TEST_F(OptionsDialogTest, TheMoreOptionsPageEditsTheWorkingCopyAndOkSavesIt) {
    // History days and scan ports are set here; the 256 MB and 60 seconds the other boxes show
    // come from the settings as they were before.
    AppSettings& settings = watch.tables.settings;
    settings.historydays = 30;
    settings.scanports = 4;
    settings.eventsfile = "/var/tmp/events.jsonl";
    ShowDialog();
    EXPECT_TRUE(dialog.cbKeepHistory->isChecked());
    EXPECT_EQ(dialog.HistoryDaysEdit->text(), "30");
    EXPECT_EQ(dialog.HistoryMaxMbEdit->text(), "256");
    EXPECT_EQ(dialog.ScanPortsEdit->text(), "4");
    EXPECT_EQ(dialog.ScanSecondsEdit->text(), "60");
    EXPECT_EQ(dialog.EventsFileEdit->text(), "/var/tmp/events.jsonl");

    // cbKeepHistory starts checked, so one click turns the history off.
    Click(dialog.cbKeepHistory);
    dialog.HistoryFileEdit->setText("/srv/zembrik/history.sqlite");
    dialog.HistoryDaysEdit->setText("7");
    // "0" is accepted, the low end of the megabytes range.
    dialog.HistoryMaxMbEdit->setText("0");
    dialog.ScanPortsEdit->setText("5");
    dialog.ScanSecondsEdit->setText("120");
    dialog.MetricsDirEdit->setText("/var/lib/node-exporter");
    dialog.WebhookHeaderEdit->setText("Authorization: Bearer tk_1");
    dialog.WebhookCaFileEdit->setText("/etc/zembrik/ca.pem");
    dialog.MachineNameEdit->setText("office-pc");
    EXPECT_THAT(shownMessages, IsEmpty());
    ClickOk();
    EXPECT_FALSE(settings.history);
    EXPECT_EQ(settings.historyfile, "/srv/zembrik/history.sqlite");
    EXPECT_EQ(settings.historydays, 7);
    EXPECT_EQ(settings.historymaxmb, 0);
    EXPECT_EQ(settings.scanports, 5);
    EXPECT_EQ(settings.scanseconds, 120);
    EXPECT_EQ(settings.metricsdir, "/var/lib/node-exporter");
    EXPECT_EQ(settings.webhookcafile, "/etc/zembrik/ca.pem");
    for (const char* line :
         {"\"history\"=\"0\"", "\"historydays\"=\"7\"", "\"scanseconds\"=\"120\"",
          "\"machinename\"=\"office-pc\"", "\"webhookheader\"=\"Authorization: Bearer tk_1\""}) {
        EXPECT_THAT(SettingsText(), ::testing::HasSubstr(line));
    }
}

// Each text out of its range is refused with that range's message and cleared, e.g. 51 is above
// the 50 scan ports and 0 is below the single scan second; the working values stay at 3 ports and
// 60 seconds.
TEST_F(OptionsDialogTest, TheMoreOptionsPageRefusesNumbersOutOfRangeAndAnUnusableHeader) {
    ShowDialog();
    struct Case {
        QLineEdit* box;
        const char* text;
        const char* said;
    } cases[] = {
        {dialog.ScanPortsEdit, "51", "Please enter a whole number from 0 to 50."},
        {dialog.ScanSecondsEdit, "0", "Please enter a whole number from 1 to 86400."},
        {dialog.HistoryDaysEdit, "-1", "Please enter a whole number from 0 to 36500."},
        {dialog.HistoryMaxMbEdit, "lots", "Please enter a whole number from 0 to 1048576."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        shownMessages.clear();
        c.box->setText(c.text);
        EXPECT_THAT(shownMessages, ElementsAre(c.said));
        EXPECT_TRUE(c.box->text().isEmpty());
    }
    EXPECT_EQ(dialog.Working().settings.scanports, 3);
    EXPECT_EQ(dialog.Working().settings.scanseconds, 60);

    shownMessages.clear();
    dialog.WebhookHeaderEdit->setText("no header here");
    // With a header that has no "Name: value", Ok shows the message, keeps the dialog open and
    // goes to page 3, where the header box is.
    Click(dialog.OkBtn);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open for the header to be mended";
    EXPECT_THAT(shownMessages, ElementsAre("The webhook header must be one \"Name: value\" line, "
                                           "such as \"Authorization: Bearer ...\"."));
    EXPECT_EQ(dialog.PageControl->currentIndex(), 3);
    // An empty header is taken, and Ok stores it empty.
    dialog.WebhookHeaderEdit->clear();
    ClickOk();
    EXPECT_EQ(watch.tables.settings.webhookheader, "");
}

}  // namespace
