// The three check boxes at the head of the "More Options" page: the stealth-probe watch and desktop
// notifications, bound to the settings like the boxes above them, and the login autostart
// entry, whose state is the entry file in a temporary XDG_CONFIG_HOME.
#include "settings/OptionsFixture.h"

#include "platform/Autostart.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture for the three boxes that adds the place of the autostart entry inside the fixture's
// temporary directory, so a test can compare the box's state with whether that file is there.
class GeneralPageBoxesTest : public OptionsFixture {
  protected:
    // The entry sits in an "autostart" folder under the temporary directory, and that is the file
    // the dialog reads and writes.
    std::string EntryPath() const { return dir.File("autostart/zembrik.desktop"); }
    bool EntryExists() const { return std::filesystem::exists(EntryPath()); }
};

// Page 3 is made current first because a widget on a tab page that is not shown is never visible.
TEST_F(GeneralPageBoxesTest, TheAddedBoxesOpenTheMoreOptionsPageInOrder) {
    ShowDialog();
    dialog.PageControl->setCurrentIndex(3);
    // below starts at -1 so the first box passes with any top of 0 or more; each later box must
    // start under the bottom of the one before, which checks their order from top to bottom.
    int below = -1;
    for (QCheckBox* box :
         {dialog.cbDetectStealthScans, dialog.cbShowNotifications, dialog.cbStartAtLogin}) {
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_EQ(box->parentWidget(), dialog.PageControl->widget(3));
        EXPECT_GT(box->geometry().top(), below);
        EXPECT_TRUE(box->isVisible());
        below = box->geometry().bottom();
    }
    EXPECT_EQ(dialog.cbDetectStealthScans->text(), "Detect stealth scans");
    EXPECT_EQ(dialog.cbShowNotifications->text(), "Show desktop notifications");
    EXPECT_EQ(dialog.cbStartAtLogin->text(), "Start Zembrik when I log in");
}

// Each box is tried twice, with the stored value true and then false, so the click flips it both
// ways; changed is cleared before the click so only the click's effect is read.
TEST_F(GeneralPageBoxesTest, StealthScansAndNotificationsShowAndStoreTheirSettings) {
    struct Case {
        QCheckBox* box;
        bool AppSettings::*field;
        std::string name;
        bool marksChanged;  // the packet watch starts or stops when the options apply
    } cases[] = {
        {dialog.cbDetectStealthScans, &AppSettings::stealthscans, "stealthscans", true},
        {dialog.cbShowNotifications, &AppSettings::notify, "notify", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->text().toStdString());
        for (bool stored : {true, false}) {
            // Set in the live tables before ShowDialog, so the showing has to read it into the
            // box.
            watch.tables.settings.*c.field = stored;
            ShowDialog();
            EXPECT_EQ(c.box->isChecked(), stored);
            dialog.Working().settings.changed = false;
            Click(c.box);
            EXPECT_EQ(dialog.Working().settings.*c.field, !stored);
            EXPECT_EQ(dialog.Working().settings.changed, c.marksChanged);
            EXPECT_EQ(watch.tables.settings.*c.field, stored) << "only Ok commits";
            // After Ok the file holds the flipped value as text: stored true is saved as "0",
            // stored false as "1".
            ClickOk();
            EXPECT_EQ(watch.tables.settings.*c.field, !stored);
            EXPECT_THAT(SettingsText(),
                        HasSubstr("\"" + c.name + "\"=\"" + (stored ? "0" : "1") + "\"\n"));
        }
    }
}

// Three showings in a row: Ok writes the entry, Cancel leaves it, and Ok after unchecking removes
// it; every showing checks the box against the file.
TEST_F(GeneralPageBoxesTest, StartAtLoginShowsTheEntryAndOkWritesOrRemovesIt) {
    ShowDialog();
    EXPECT_FALSE(dialog.cbStartAtLogin->isChecked());
    Click(dialog.cbStartAtLogin);
    EXPECT_FALSE(EntryExists()) << "nothing is written before Ok";
    ClickOk();
    ASSERT_TRUE(EntryExists());
    EXPECT_THAT(ReadFile(EntryPath()), HasSubstr("Exec=zembrik --minimized\n"));

    ShowDialog();
    EXPECT_TRUE(dialog.cbStartAtLogin->isChecked());
    Click(dialog.cbStartAtLogin);
    ClickCancel();
    EXPECT_TRUE(EntryExists()) << "Cancel changes nothing";

    ShowDialog();
    EXPECT_TRUE(dialog.cbStartAtLogin->isChecked()) << "each showing reads the entry again";
    Click(dialog.cbStartAtLogin);
    ClickOk();
    EXPECT_FALSE(EntryExists());
}

// The entry is written and removed with platform::SetStartAtLogin between showings, not through
// the dialog, and the box must follow the file each time.
TEST_F(GeneralPageBoxesTest, AnEntryMadeOrRemovedOutsideShowsAtTheNextShowing) {
    platform::SetStartAtLogin(true);
    ShowDialog();
    EXPECT_TRUE(dialog.cbStartAtLogin->isChecked());
    ClickCancel();
    platform::SetStartAtLogin(false);
    ShowDialog();
    EXPECT_FALSE(dialog.cbStartAtLogin->isChecked());
    ClickCancel();
}

// The box shows checked because the file exists; Ok with no click on it must leave the hand-made
// content exactly as written.
TEST_F(GeneralPageBoxesTest, OkLeavesAnEntryAdaptedByHandAsItIs) {
    std::filesystem::create_directories(dir.File("autostart"));
    const std::string adapted = "[Desktop Entry]\nType=Application\nName=Zembrik\nExec=zembrik\n";
    WriteFile(EntryPath(), adapted);
    ShowDialog();
    ClickOk();
    EXPECT_EQ(ReadFile(EntryPath()), adapted);
}

TEST_F(GeneralPageBoxesTest, AnEntryThatCannotBeWrittenIsLoggedAndTheRestIsCommitted) {
    // A file stands where the autostart directory belongs.
    WriteFile(dir.File("autostart"), "not a directory");
    ShowDialog();
    // A second box is clicked so the test can show that the other settings are committed although
    // the entry fails.
    Click(dialog.cbBlockScan);
    Click(dialog.cbStartAtLogin);
    ClickOk();
    EXPECT_TRUE(watch.tables.settings.killportscan);
    EXPECT_THAT(Messages(),
                Contains(StartsWith("Autostart entry " + EntryPath() + " could not be written (")));
    ShowDialog();
    // No entry could be written, so the next showing finds none and leaves the box unchecked.
    EXPECT_FALSE(dialog.cbStartAtLogin->isChecked());
}

}  // namespace
