// The main window's design as built and bound: the menus hold the design's items in its order,
// and every item of the tray's pop-up menu does what the main menu's item of the same caption
// does.
#include "app/LogWindow.h"
#include "app/MainWindowFixture.h"
#include "app/zbmu.h"
#include "desktop/TrayIcon.h"
#include "desktop/TrayStandIn.h"
#include "watch/LoopbackPeers.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using ::testing::ElementsAre;

using MainWindowDesignTest = MainWindowFixture;

// The captions of a menu's items, "-" for a separator.
std::vector<std::string> Captions(const QList<QAction*>& items) {
    std::vector<std::string> captions;
    for (const QAction* item : items) {
        captions.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    }
    return captions;
}

TEST_F(MainWindowDesignTest, TheMenusHoldTheDesignsItemsInOrder) {
    Seed({});
    Start();
    const QList<QAction*> bar = main->menuBar()->actions();
    EXPECT_THAT(Captions(bar), ElementsAre("&File", "&View Log File", "&Help"));
    ASSERT_EQ(bar.size(), 3);
    EXPECT_THAT(Captions(bar[0]->menu()->actions()),
                ElementsAre("&Options", "Clear &stats boxes", "Clear &log window",
                            "&Empty log file", "&History...", "-", "E&xit"));
    EXPECT_EQ(bar[1]->menu(), nullptr) << "a top-level item without a sub-menu";
    EXPECT_THAT(
        Captions(bar[2]->menu()->actions()),
        ElementsAre("Help on Zembrik", "&Documentation", "Read Me", "mIRC Script", "-", "&About"));
    EXPECT_THAT(Captions(main->TrayIconPopup->actions()),
                ElementsAre("&Options", "Clear &stats boxes", "Clear &log window", "&History...",
                            "&Restore", "-", "E&xit"));
    EXPECT_EQ(main->TrayIcon->PopupMenu, main->TrayIconPopup);
}

TEST_F(MainWindowDesignTest, TheTrayMenuRunsTheMainMenusCommands) {
    ScopedTrayStandIn tray;
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port}, "\"usesystray\"=\"1\"\n");
    Start();

    main->Watch().attackCount = 3;
    main->View().ShowAttackCount(3);
    main->View().ShowLastAttacker("10.0.0.3");
    main->Clearstatsboxes2->trigger();
    main->View().FlushPacedTexts();
    EXPECT_EQ(main->Watch().attackCount, 0);
    EXPECT_EQ(main->NukeCount->text(), "0");
    EXPECT_EQ(main->LastNukeAddress->text(), "");

    main->LogMessage("shown in the window");
    main->LogWindow->FlushPendingLines();
    ASSERT_FALSE(main->LogWindow->toPlainText().isEmpty());
    main->Clearlogwindow2->trigger();
    EXPECT_TRUE(main->LogWindow->toPlainText().isEmpty());

    main->setWindowState(Qt::WindowMinimized);
    ASSERT_FALSE(main->isVisible());
    ASSERT_TRUE(main->TrayIcon->Active());
    main->Restore1->trigger();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->TrayIcon->Active());

    const std::size_t before = Logged().size();
    main->Exit2->trigger();
    EXPECT_TRUE(main->IsClosed());
    // As "E&xit" of the main menu: the command shuts the ports, then the closing sequence.
    const std::vector<std::string> closing = LoggedSince(before);
    const std::string shutdown = "Shutdown port " + std::to_string(port) + " tcp";
    EXPECT_EQ(std::count(closing.begin(), closing.end(), shutdown), 2)
        << ::testing::PrintToString(closing);
}

}  // namespace
