// The main window's history commands: File > History... opens the history window on the file
// this run writes, and the window's ignore command reaches the live ignore list and the settings
// file as a confirmed options dialog would.
#include "app/MainWindowFixture.h"
#include "app/zbmu.h"
#include "historyview/HistoryWindow.h"

#include <QLabel>

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;

class HistoryCommandsTest : public MainWindowFixture {};

TEST_F(HistoryCommandsTest, HistoryOpensTheWindowOnThisRunsFile) {
    Seed({});
    StartOptions options;
    options.historyFile = dir.File("history.sqlite");
    Start(options);
    main->Commands().History1Click();
    ASSERT_NE(main->Commands().History(), nullptr);
    EXPECT_TRUE(main->Commands().History()->isVisible());
    // The file is made by the writer thread; the window says where it reads.
    main->Commands().History()->Refresh();
    EXPECT_THAT(main->Commands().History()->Status->text().toStdString(),
                HasSubstr("history.sqlite"));
}

TEST_F(HistoryCommandsTest, IgnoringFromTheHistoryGoesToTheLiveListAndTheSettingsFile) {
    Seed({}, "", "");
    WriteFile(settingsPath, ReadFile(settingsPath) +
                                "[software\\Zembrik 2.0\\Fragments]\n\"frag0\"=\"evil.example\"\n");
    Start();
    EXPECT_TRUE(main->Settings().AddIgnoreEntry("192.0.2.0/24"));
    EXPECT_FALSE(main->Settings().AddIgnoreEntry("192.0.2.0/24")) << "already on the list";
    const IgnoreList& list = main->Watch().tables.ignoreList;
    EXPECT_EQ(list[0], "evil.example");
    EXPECT_EQ(list[1], "192.0.2.0/24");
    EXPECT_THAT(ReadFile(settingsPath), HasSubstr("=\"192.0.2.0/24\""));

    for (int i = 2; i < ignoreListSize; ++i) {
        EXPECT_TRUE(main->Settings().AddIgnoreEntry("10.0." + std::to_string(i) + ".0/24"));
    }
    EXPECT_FALSE(main->Settings().AddIgnoreEntry("10.1.0.0/16")) << "the list is full";
}

}  // namespace
