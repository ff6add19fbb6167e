// The main window in-process: the start-up sequence up to and after the Init timer, the closing
// sequence (also before the Init timer), window positions, the stats boxes, the log menu
// commands and the resize rule, with the real settings file and log file in a temporary
// directory.
#include "app/LogWindow.h"
#include "app/MessageBoxes.h"
#include "app/Program.h"
#include "app/zbmu.h"
#include "desktop/TrayIcon.h"
#include "desktop/TrayStandIn.h"
#include "net/BasicServerSocket.h"
#include "net/StreamSocket.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Each test gets a fresh temporary directory for the settings file and for "work", which becomes
// the working directory so the log lands in work/zb2.log. TZ is UTC so logged timestamps do not
// depend on the host, and XDG_RUNTIME_DIR points at a private directory.
class ZBMainTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so dir exists before runtimeDir and work take paths
    // inside it. The runtime directory is named in the environment first and only created in the
    // body.
    ZBMainTest()
        : runtimeDir(dir.File("run")),
          work(MakeDir(dir.File("work"))),
          tz("TZ", "UTC"),
          xdgRuntime("XDG_RUNTIME_DIR", runtimeDir) {
        std::filesystem::create_directories(runtimeDir);
        // Owner-only access, the 0700 mode Qt expects of a runtime directory.
        std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
    }

    // Returns the path it created, parents included, so it can initialise `work` inside the
    // initialiser list.
    static std::string MakeDir(const std::string& path) {
        std::filesystem::create_directories(path);
        return path;
    }

    std::unique_ptr<TZBMain> MakeMain() {
        // The window takes ownership of a store reading and writing the fixture's settings file.
        // Until InitTimer runs, it shows nothing and opens no log.
        return std::make_unique<TZBMain>(std::make_unique<SettingsStore>(SettingsPath()));
    }

    std::string SettingsPath() const { return dir.File("registry"); }
    std::string LogPath() const { return dir.File("work/zb2.log"); }
    // The log file once every line logged so far is written.
    std::string LogText(TZBMain& main) const {
        // Lines logged so far may still be buffered by the event log, so they are flushed before
        // the file is read.
        main.Watch().eventLog.Flush();
        return ReadFile(LogPath());
    }

    void SeedSettings(const std::string& options) {
        // Replaces any earlier settings file with firstrun off plus the given options. Each option
        // line must end in its own newline.
        WriteFile(SettingsPath(),
                  "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n" + options);
    }
    // The options and one TCP port to watch in slot 0.
    void SeedSettingsWithPort(const std::string& options, std::uint16_t port) {
        // Slot 0 goes under Portlist\port0 as a TCP port using the default reactions.
        WriteFile(SettingsPath(),
                  "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n" + options +
                      "\n[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"" +
                      std::to_string(port) + "\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n");
    }

    // Declared first so the later members can use its paths, and destroyed last, after them.
    TempDir dir;
    std::string runtimeDir;
    ScopedWorkingDir work;
    ScopedEnv tz;
    ScopedEnv xdgRuntime;
};

// Clicks the button with the given caption of the next modal box once it is up.
void AnswerNextMessageBox(const QString& caption) {
    // Queued with zero delay so it runs inside the modal box's own event loop, once the command
    // under test has opened the box and blocked. It must therefore be called before that command.
    QTimer::singleShot(0, [caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == caption) {
                button->click();
                return;
            }
        }
        // An unknown caption fails the test and rejects the box, so the blocked command returns
        // instead of hanging.
        ADD_FAILURE() << "no button " << caption.toStdString();
        box->reject();
    });
}

// Construction alone leaves the window hidden, with the waiting status, a zero count, the sniffer
// box checked and the 500 ms Init timer armed. No log file exists yet.
TEST_F(ZBMainTest, BeforeTheInitTimerNothingIsShownOpenedOrLogged) {
    auto main = MakeMain();
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(main->Started());
    EXPECT_EQ(main->statusBar()->currentMessage(), "One moment please...");
    EXPECT_EQ(main->NukeCount->text(), "0");
    EXPECT_TRUE(main->PortSniffer->isChecked());
    EXPECT_TRUE(main->Init.isActive());
    EXPECT_EQ(main->Init.interval(), 500);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(ZBMainTest, InitTimerOpensTheLogShowsTheWindowAndRunsOnce) {
    auto main = MakeMain();
    // Called directly, as the timer's firing would. It stops the timer, marks the window started,
    // shows it, sets "Ready." and opens the log, whose lines follow a "] " and end in CRLF.
    main->InitTimer();
    EXPECT_FALSE(main->Init.isActive());
    EXPECT_TRUE(main->Started());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->statusBar()->currentMessage(), "Ready.");
    EXPECT_TRUE(main->Watch().eventLog.IsOpen());
    main->LogMessage("hello");
    EXPECT_NE(LogText(*main).find("] hello\r\n"), std::string::npos);
}

TEST_F(ZBMainTest, TheInitTimerFiresByItselfOnceTheEventLoopRuns) {
    auto main = MakeMain();
    // Polls up to 100 times every 20 ms, about two seconds, for the 500 ms timer to fire through
    // the event loop.
    for (int i = 0; i < 100 && !main->Started(); ++i) {
        QTest::qWait(20);
    }
    EXPECT_TRUE(main->Started());
}

TEST_F(ZBMainTest, ClosingSavesTheGeneralSettingsAndClosesTheLog) {
    auto main = MakeMain();
    main->InitTimer();
    // Removed so that whatever is read back can only come from the save at close.
    std::filesystem::remove(SettingsPath());
    main->close();
    EXPECT_FALSE(main->Watch().eventLog.IsOpen());
    const std::string saved = ReadFile(SettingsPath());
    EXPECT_NE(saved.find("[software\\Zembrik 2.0\\Options]"), std::string::npos);
    EXPECT_NE(saved.find("\"killportscan\"=\"0\""), std::string::npos);
    EXPECT_NE(saved.find("\"defddeservicename\"=\"mirc\""), std::string::npos);
    // The port list is saved only by the options dialog.
    EXPECT_EQ(saved.find("Portlist"), std::string::npos);
}

// Closing before InitTimer stops the timer and never creates the log. It still writes the
// settings, with savewindowpos at its default 0.
TEST_F(ZBMainTest, ClosingBeforeTheInitTimerSkipsTheLogAndStillSaves) {
    auto main = MakeMain();
    main->close();
    EXPECT_FALSE(main->Init.isActive());
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_NE(ReadFile(SettingsPath()).find("\"savewindowpos\"=\"0\""), std::string::npos);
}

TEST_F(ZBMainTest, ClosingTwiceRunsTheClosingSequenceOnce) {
    auto main = MakeMain();
    int closedSignals = 0;
    // Each run of the closing sequence emits Closed once, so the counter tells how often it ran.
    QObject::connect(main.get(), &TZBMain::Closed, [&] { ++closedSignals; });
    main->InitTimer();
    main->close();
    main->close();
    EXPECT_EQ(closedSignals, 1);
}

// InitTimer applies the seeded 140,120 position and 600x300 size. After a resize and move, the
// close writes the four new values.
TEST_F(ZBMainTest, SavedWindowPositionIsRestoredAndUpdatedAtClose) {
    SeedSettings(
        "\"savewindowpos\"=\"1\"\n"
        "[software\\Zembrik 2.0\\WindowPos]\n"
        "\"top\"=\"120\"\n\"left\"=\"140\"\n\"height\"=\"300\"\n\"width\"=\"600\"\n");
    auto main = MakeMain();
    main->InitTimer();
    EXPECT_EQ(main->size(), QSize(600, 300));
    EXPECT_EQ(main->pos(), QPoint(140, 120));
    main->resize(640, 320);
    main->move(20, 30);
    main->close();
    const std::string saved = ReadFile(SettingsPath());
    EXPECT_NE(saved.find("\"width\"=\"640\""), std::string::npos);
    EXPECT_NE(saved.find("\"height\"=\"320\""), std::string::npos);
    EXPECT_NE(saved.find("\"left\"=\"20\""), std::string::npos);
    EXPECT_NE(saved.find("\"top\"=\"30\""), std::string::npos);
}

// With savewindowpos off, the close neither rewrites the stored top of 7 nor adds a left value.
TEST_F(ZBMainTest, WithoutSavedPositionsAnOlderPositionStaysStoredUntouched) {
    SeedSettings(
        "\"savewindowpos\"=\"0\"\n"
        "[software\\Zembrik 2.0\\WindowPos]\n\"top\"=\"7\"\n");
    auto main = MakeMain();
    main->InitTimer();
    main->move(50, 60);
    main->close();
    const std::string saved = ReadFile(SettingsPath());
    EXPECT_NE(saved.find("\"top\"=\"7\""), std::string::npos);
    EXPECT_EQ(saved.find("\"left\""), std::string::npos);
}

TEST_F(ZBMainTest, RunMinimizedIntoTheTrayKeepsTheWindowHiddenUntilRestored) {
    ScopedTrayStandIn tray;
    SeedSettings("\"runminimized\"=\"1\"\n\"usesystray\"=\"1\"\n");
    auto main = MakeMain();
    EXPECT_TRUE(main->TrayIcon->Active());
    main->InitTimer();
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(main->TrayIcon->Active());
    main->Tray().TrayIconDblClick();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->TrayIcon->Active());
}

// With usesystray unset, minimising leaves the tray icon inactive.
TEST_F(ZBMainTest, WithoutTheTrayMinimizingLeavesTheTrayIconAlone) {
    auto main = MakeMain();
    main->InitTimer();
    main->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(main->TrayIcon->Active());
}

TEST_F(ZBMainTest, MinimizingIntoTheTrayStopsTheFlashingAndShowsTheNormalIcon) {
    ScopedTrayStandIn tray;
    // A free port is seeded so the watch has a normal state. Flashing is started and the image
    // blanked, then minimising into the tray must stop the flashing and make the tray show the
    // window icon, compared by cache key.
    SeedSettingsWithPort("\"usesystray\"=\"1\"\n", ReserveFreePort());
    auto main = MakeMain();
    main->InitTimer();
    main->Watch().Flasher().Start();
    main->View().SetTrayImage(WatchView::TrayImage::Blank);
    main->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(main->Watch().Flasher().Flashing());
    EXPECT_TRUE(main->TrayIcon->Active());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->TrayIcon->Icon().cacheKey(), main->windowIcon().cacheKey());
}

TEST_F(ZBMainTest, ASingleClickOnTheTrayIconStopsTheFlashingOnly) {
    ScopedTrayStandIn tray;
    SeedSettingsWithPort("\"usesystray\"=\"1\"\n\"runminimized\"=\"1\"\n", ReserveFreePort());
    auto main = MakeMain();
    main->InitTimer();
    main->Watch().Flasher().Start();
    main->View().SetTrayImage(WatchView::TrayImage::Blank);
    // A single click stops the flashing and restores the icon the same way, but leaves the hidden
    // window hidden.
    main->Tray().TrayIconClick();
    EXPECT_FALSE(main->Watch().Flasher().Flashing());
    EXPECT_EQ(main->TrayIcon->Icon().cacheKey(), main->windowIcon().cacheKey());
    EXPECT_FALSE(main->isVisible());
}

// A start that could open no port says so where a person looks: the status bar's field, the
// tray icon (shown from the start with the tray in use), its image and its tool-tip, and the
// log with what to do; the design's "Ready." stays.
TEST_F(ZBMainTest, AStartThatWatchesNoPortSaysSoInTheWindowAndTheTray) {
    ScopedTrayStandIn tray;
    const std::uint16_t port = ReserveFreePort();
    // Another listener takes the seeded port, over IPv6 as well, before the window starts, so the
    // window cannot open it and watches nothing.
    TBasicServerSocket otherProgram;
    otherProgram.SetPort(std::to_string(port));
    otherProgram.SetListenOnIpv6(true);
    otherProgram.Listen(TStreamSocket::Class());
    SeedSettingsWithPort("\"usesystray\"=\"1\"\n", port);
    auto main = MakeMain();
    main->InitTimer();
    EXPECT_EQ(main->statusBar()->currentMessage(), "Ready.");
    EXPECT_EQ(main->WatchState->text(), "Not watching any port");
    EXPECT_TRUE(main->WatchState->toolTip().contains("1024 up in Options"));
    EXPECT_TRUE(main->TrayIcon->Active());
    EXPECT_EQ(main->TrayIcon->ToolTip(), "Zembrik 2.0 - Nukes: 0\nNOT watching any port");
    EXPECT_EQ(main->TrayIcon->Icon().cacheKey(), main->notWatchingIcon.cacheKey());
    EXPECT_NE(LogText(*main).find("No port is watched: join the group zembrik"), std::string::npos);

    // Freeing the port and switching the sniffer off and on makes the window open its ports again,
    // now with success. The field, the tool-tip and the icon follow.
    otherProgram.Close();
    main->PortSniffer->click();  // off
    main->PortSniffer->click();  // on: now the port opens
    EXPECT_EQ(main->WatchState->text(), "Watching 1 port");
    EXPECT_EQ(main->TrayIcon->ToolTip(),
              "Zembrik 2.0 - Nukes: 0\n1 watched: " + QString::number(port));
    EXPECT_EQ(main->TrayIcon->Icon().cacheKey(), main->windowIcon().cacheKey());
}

// The count and the last address are set directly. The flush stands in for the end of the paced
// boxes' interval, so the cleared texts reach the boxes.
TEST_F(ZBMainTest, ClearStatsBoxesResetsCounterAndLastAttacker) {
    auto main = MakeMain();
    main->Watch().attackCount = 7;
    main->View().ShowAttackCount(7);
    main->View().ShowLastAttacker("10.1.2.3");
    main->Commands().Clearstatsboxes1Click();
    main->View().FlushPacedTexts();  // as the end of the boxes' interval
    EXPECT_EQ(main->Watch().attackCount, 0);
    EXPECT_EQ(main->NukeCount->text(), "0");
    EXPECT_EQ(main->LastNukeAddress->text(), "");
}

// Over 100 rounds, the first value of each box and status is drawn at once, and later ones wait
// for the interval's end. There only the newest is drawn, so each changes exactly twice.
TEST_F(ZBMainTest, AFloodOfAttacksRedrawsTheStatsBoxesAndStatusOncePerInterval) {
    auto main = MakeMain();
    main->InitTimer();
    QSignalSpy countDrawn(main->NukeCount, &QLineEdit::textChanged);
    QSignalSpy attackerDrawn(main->LastNukeAddress, &QLineEdit::textChanged);
    QSignalSpy statusDrawn(main->statusBar(), &QStatusBar::messageChanged);
    for (int i = 1; i <= 100; ++i) {
        main->View().ShowAttackCount(i);
        main->View().ShowLastAttacker("10.0.0." + std::to_string(i));
        main->View().ShowStatus("Looking up hostname...");
        main->View().ShowStatus("Ready.");
    }
    // The first attack shows at once.
    EXPECT_EQ(main->NukeCount->text(), "1");
    EXPECT_EQ(main->LastNukeAddress->text(), "10.0.0.1");
    // The first status of the flood shows at once; the later "Ready." is still held.
    EXPECT_EQ(main->statusBar()->currentMessage(), "Looking up hostname...");

    main->View().FlushPacedTexts();  // as the end of the interval
    EXPECT_EQ(main->NukeCount->text(), "100");
    EXPECT_EQ(main->LastNukeAddress->text(), "10.0.0.100");
    EXPECT_EQ(main->statusBar()->currentMessage(), "Ready.");
    EXPECT_EQ(countDrawn.count(), 2);
    EXPECT_EQ(attackerDrawn.count(), 2);
    EXPECT_EQ(statusDrawn.count(), 2);
}

TEST_F(ZBMainTest, StartUpTextsAndClearingAreNotOverwrittenByOlderAttacks) {
    auto main = MakeMain();
    main->View().ShowStatus("Looking up hostname...");
    main->View().ShowStatus("Looking up hostname... 1");
    main->View().ShowAttackCount(1);
    main->View().ShowAttackCount(2);
    main->View().ShowLastAttacker("10.0.0.1");
    main->View().ShowLastAttacker("10.0.0.2");
    main->InitTimer();
    EXPECT_EQ(main->statusBar()->currentMessage(), "Ready.");
    main->Commands().Clearstatsboxes1Click();
    main->View().FlushPacedTexts();
    EXPECT_EQ(main->statusBar()->currentMessage(), "Ready.");
    EXPECT_EQ(main->NukeCount->text(), "0");
    EXPECT_EQ(main->LastNukeAddress->text(), "");
}

// Copying takes the newest address even while it waits for the interval, and the box shows it
// selected once it is drawn.
TEST_F(ZBMainTest, CopyingTheLastAttackerTakesTheNewestAndSelectsItsBox) {
    auto main = MakeMain();
    main->View().ShowLastAttacker("10.0.0.1");
    main->View().CopyLastAttackerToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "10.0.0.1");
    EXPECT_EQ(main->LastNukeAddress->selectedText(), "10.0.0.1");

    main->View().ShowLastAttacker("10.0.0.2");  // waits for the interval's end
    main->View().CopyLastAttackerToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "10.0.0.2");
    main->View().FlushPacedTexts();
    EXPECT_EQ(main->LastNukeAddress->selectedText(), "10.0.0.2");

    // Without copying, the newest attacker is not shown selected.
    main->View().ShowLastAttacker("10.0.0.3");
    main->View().FlushPacedTexts();
    EXPECT_EQ(main->LastNukeAddress->text(), "10.0.0.3");
    EXPECT_FALSE(main->LastNukeAddress->hasSelectedText());
}

// Clearing empties only the window's text; the file keeps the line.
TEST_F(ZBMainTest, ClearLogWindowLeavesTheFile) {
    auto main = MakeMain();
    main->InitTimer();
    main->LogMessage("kept in the file");
    main->Commands().Clearlogwindow1Click();
    EXPECT_TRUE(main->LogWindow->toPlainText().isEmpty());
    EXPECT_NE(LogText(*main).find("kept in the file"), std::string::npos);
}

TEST_F(ZBMainTest, EmptyLogFileAsksAndOnlyYesErases) {
    auto main = MakeMain();
    main->InitTimer();
    main->LogMessage("old line");

    // Queued before each command, because the command blocks in the box. "&No" keeps the file,
    // while "&Yes" truncates it.
    AnswerNextMessageBox("&No");
    main->Commands().Emptylogfile1Click();
    EXPECT_NE(LogText(*main).find("old line"), std::string::npos);

    AnswerNextMessageBox("&Yes");
    main->Commands().Emptylogfile1Click();
    const std::string log = LogText(*main);
    EXPECT_EQ(log.find("old line"), std::string::npos);
    // A single newline shows that only the reset line is left in the file.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_NE(log.find("] Logfile reset.\r\n"), std::string::npos);
    // The window keeps what it showed.
    main->LogWindow->FlushPendingLines();
    EXPECT_TRUE(main->LogWindow->toPlainText().contains("old line"));
}

TEST_F(ZBMainTest, ResizeFollowsTheWindowWidth) {
    auto main = MakeMain();
    main->InitTimer();
    // At width 700, the log spans 698 and the sniffer box sits at x 580. The last-address box is
    // as wide as 580 minus the sniffer's width.
    main->resize(700, 300);
    const int width = main->width();
    EXPECT_EQ(main->LogWindow->width(), width - 2);
    EXPECT_EQ(main->PortSniffer->x(), width - 120);
    EXPECT_EQ(main->LastNukeAddress->width(), main->PortSniffer->x() - main->PortSniffer->width());
}

TEST_F(ZBMainTest, DamagedSettingsStartWithDefaultsAndAreLogged) {
    // The explicit length 24 keeps the leading zero byte, which would end a C string at once. The
    // store falls back to defaults, such as defdisablesecs 60, and the log names "registry".
    WriteFile(SettingsPath(), std::string("\x00\x01\x02 not a settings file\n", 24));
    auto main = MakeMain();
    EXPECT_EQ(main->Watch().tables.settings.defdisablesecs, 60);
    main->InitTimer();
    const std::string log = LogText(*main);
    EXPECT_NE(log.find("registry"), std::string::npos) << log;
    main->close();
}

// Two rounds of minimise and restore. Without a tray the window stays visible and minimised each
// time, and the notice is logged only once, which find equal to rfind proves.
TEST_F(ZBMainTest, WithoutATrayMinimizingKeepsTheTaskBarButtonAndSaysSoOnce) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "tests run without a tray";
    SeedSettings("\"usesystray\"=\"1\"\n");
    auto main = MakeMain();
    main->InitTimer();
    for (int round = 0; round < 2; ++round) {
        main->setWindowState(Qt::WindowMinimized);
        EXPECT_TRUE(main->isVisible()) << "a minimised window keeps its task-bar button";
        EXPECT_TRUE(main->isMinimized());
        main->Tray().RestoreFromTray();
        EXPECT_FALSE(main->isMinimized());
    }
    const std::string log = LogText(*main);
    const std::string notice =
        "The system tray is not available; Zembrik minimizes to the task bar.";
    EXPECT_NE(log.find(notice), std::string::npos) << log;
    EXPECT_EQ(log.find(notice), log.rfind(notice)) << "said once";
}

// With no tray available, runminimized falls back to a visible, minimised window.
TEST_F(ZBMainTest, RunMinimizedWithoutATrayStartsMinimizedOnTheTaskBar) {
    SeedSettings("\"runminimized\"=\"1\"\n\"usesystray\"=\"1\"\n");
    auto main = MakeMain();
    main->InitTimer();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMinimized());
}

// showStatusText is what hovering a menu or item triggers. Empty status tips must not wipe
// "Ready.", nor a later status.
TEST_F(ZBMainTest, StatusTextsStayWhileMenusAreHovered) {
    auto main = MakeMain();
    main->InitTimer();
    ASSERT_EQ(main->statusBar()->currentMessage(), "Ready.");
    // What the menu bar and an open menu do while the pointer moves over their items.
    QAction* file = main->menuBar()->actions().front();
    file->showStatusText(main->menuBar());
    EXPECT_EQ(main->statusBar()->currentMessage(), "Ready.");
    file->menu()->actions().front()->showStatusText(main->menuBar());
    EXPECT_EQ(main->statusBar()->currentMessage(), "Ready.");

    main->View().ShowStatus("Looking up hostname...");
    file->showStatusText(main->menuBar());
    EXPECT_EQ(main->statusBar()->currentMessage(), "Looking up hostname...");
}

// The designed client area below the menu is 530 by 196. The log takes that height minus three
// status-bar heights and 5 pixels.
TEST_F(ZBMainTest, TheClientAreaBelowTheMenuHasTheDesignedSize) {
    auto main = MakeMain();
    main->InitTimer();
    EXPECT_EQ(main->width(), 530);
    const int client = main->height() - main->menuBar()->height();
    EXPECT_EQ(client, 196);
    EXPECT_EQ(main->LogWindow->height(), client - 3 * main->statusBar()->height() - 5);
}

// Each caption is at least as wide as its size hint. The label, count, last-address box and
// sniffer run left to right without overlap and end within the window.
TEST_F(ZBMainTest, CaptionsShowWholeAndTheControlsDoNotOverlap) {
    auto main = MakeMain();
    main->InitTimer();
    EXPECT_GE(main->Label1->width(), main->Label1->sizeHint().width());
    EXPECT_GE(main->PortSniffer->width(), main->PortSniffer->sizeHint().width());
    EXPECT_LE(main->Label1->geometry().right(), main->NukeCount->geometry().left());
    EXPECT_LE(main->NukeCount->geometry().right(), main->LastNukeAddress->geometry().left());
    EXPECT_LE(main->LastNukeAddress->geometry().right(), main->PortSniffer->geometry().left());
    EXPECT_LE(main->PortSniffer->geometry().right(), main->width());
}

}  // namespace
