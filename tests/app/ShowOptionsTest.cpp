// The Options command of the main window end to end in-process: the dialog runs modally over the
// running watch, and a confirmed result reaches the listeners on loopback, the settings file,
// the disabled ports, stay-on-top, the tray icon and the chat-client link.
#include "app/MainWindowFixture.h"
#include "app/zbmu.h"
#include "desktop/TrayIcon.h"
#include "desktop/TrayStandIn.h"
#include "net/BasicServerSocket.h"
#include "net/Resolver.h"
#include "net/ScriptedResolver.h"
#include "platform/ChatStubProcess.h"
#include "settings/DialogInput.h"
#include "settings/optionu.h"
#include "support/TempDir.h"
#include "watch/LoopbackPeers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Each test gets a scripted name resolver and a config home inside the temporary directory, on top
// of the fixture's own settings file, working directory and runtime directory.
class ShowOptionsTest : public MainWindowFixture {
  protected:
    // The resolver is installed before any test calls Start, so the window built there looks names
    // up through it from the first moment.
    ShowOptionsTest() { SetResolver(resolver); }
    ~ShowOptionsTest() override {
        // The window is destroyed first, while the scripted resolver is still installed; only then
        // is the resolver cleared.
        main.reset();
        SetResolver(nullptr);
    }

    // A port counts as listening when a TCP connection to it on loopback succeeds.
    static bool Listening(std::uint16_t port) { return TcpAttacker(port).Connected(); }

    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.Path()};  // where "Ok" keeps the login entry
    // Held by shared pointer so the test and the resolver setting share one object.
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
};

TEST_F(ShowOptionsTest, TheOptionsMenuItemShowsTheDialog) {
    Seed({});
    Start();
    QAction* item = nullptr;
    // Searches every sub-menu of the menu bar for the "&Options" caption; the last match found
    // wins.
    for (QAction* menu : main->menuBar()->actions()) {
        // A top-level item without a sub-menu, such as "&View Log File", gives an empty list
        // instead of a null menu.
        for (QAction* action : menu->menu() ? menu->menu()->actions() : QList<QAction*>{}) {
            if (action->text() == "&Options") {
                item = action;
            }
        }
    }
    ASSERT_NE(item, nullptr);
    bool shown = false;
    // The dialog runs modally, so trigger() does not return until it closes; this zero-delay timer
    // fires inside the dialog's event loop, records whether the dialog is showing and cancels it
    // to end the loop.
    QTimer::singleShot(0, [&] {
        shown = main->Options->isVisible();
        ClickControl(main->Options->CancelBtn);
    });
    item->trigger();
    EXPECT_TRUE(shown);
}

// Of three watched ports, slot 0 is moved to a fresh port, slot 1 is given up and slot 2 is left
// alone.
TEST_F(ShowOptionsTest, ChangedSlotsListenOnTheirNewPortsAfterOk) {
    const std::uint16_t moved = FreeLoopbackPort();
    const std::uint16_t dropped = FreeLoopbackPort();
    const std::uint16_t kept = FreeLoopbackPort();
    Seed({moved, dropped, kept});
    Start();
    const std::uint16_t target = FreeLoopbackPort();
    const std::size_t before = Logged().size();

    RunOptions([&](TOptions& dialog) {
        dialog.PageControl->setCurrentIndex(1);
        ClickLine(dialog.SlotList, 0);
        TypeText(dialog.PortEdit, QString::number(target));
        ClickControl(dialog.AddPortBtn);
        ClickLine(dialog.SlotList, 1);
        // Port "0" empties the slot: the log below shuts its port without a replacement, and the
        // saved file no longer has a "port1]" section.
        TypeText(dialog.PortEdit, "0");
        ClickControl(dialog.AddPortBtn);
        PressOk(dialog);
    });

    const std::string p = std::to_string(target);
    // Both old ports are shut before the new one opens, and the untouched slot writes nothing to
    // the log.
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Shutdown port " + std::to_string(moved) + " tcp",
                            "Shutdown port " + std::to_string(dropped) + " tcp",
                            "Ready using port " + p + " tcp"));
    EXPECT_TRUE(Listening(target));
    EXPECT_FALSE(Listening(moved));
    EXPECT_FALSE(Listening(dropped));
    EXPECT_TRUE(Listening(kept));
    // Applying the dialog clears the changed marks of the edited slots.
    EXPECT_FALSE(Live(0).configuration.changed || Live(1).configuration.changed);
    const std::string saved = ReadFile(settingsPath);
    EXPECT_THAT(saved, HasSubstr("\"number\"=\"" + p + "\""));
    EXPECT_THAT(saved, Not(HasSubstr("port1]")));
}

// Only the first confirmed dialog re-enables disabled ports; a later Ok without an edit does not.
TEST_F(ShowOptionsTest, TheFirstOkReappliesTheGeneralOptionsAndReenablesDisabledPorts) {
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port});
    Start();
    DisableAsAnAttackWould(0, 50);
    std::size_t before = Logged().size();

    RunOptions(PressOk);  // nothing edited

    EXPECT_THAT(LoggedSince(before), ElementsAre("Port " + std::to_string(port) + " re-enabled."));
    EXPECT_FALSE(Live(0).disabled);
    // Re-enabling restores the server's connection limit from 0 to 16.
    EXPECT_EQ(Live(0).server->MaxConnections(), 16);
    EXPECT_FALSE(main->Watch().tables.settings.changed);

    // The next Ok without an edit leaves a disabled port to its countdown.
    DisableAsAnAttackWould(0, 50);
    before = Logged().size();
    RunOptions(PressOk);
    // The second Ok writes nothing to the log at all, and the port keeps listening through its
    // countdown.
    EXPECT_THAT(LoggedSince(before), IsEmpty());
    EXPECT_TRUE(Live(0).disabled);
    EXPECT_EQ(Live(0).disableSecondsLeft, 50);
    EXPECT_TRUE(Listening(port));
}

// With the default disable option on, Ok restarts a disabled port's countdown from
// "defdisablesecs": 3 seconds left becomes 30.
TEST_F(ShowOptionsTest, WithDefaultDisableOnDisabledPortsRestartTheirCountdown) {
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port}, "", "\"defdisable\"=\"1\"\n\"defdisablesecs\"=\"30\"\n");
    Start();
    DisableAsAnAttackWould(0, 3);
    const std::size_t before = Logged().size();
    RunOptions(PressOk);
    EXPECT_THAT(LoggedSince(before),
                ElementsAre("Port " + std::to_string(port) + " is now disabled for 30 seconds."));
    EXPECT_TRUE(Live(0).disabled);
    EXPECT_EQ(Live(0).disableSecondsLeft, 30);
}

TEST_F(ShowOptionsTest, CancelAppliesNothingEvenOnTheFirstShowing) {
    const std::uint16_t port = FreeLoopbackPort();
    Seed({port});
    Start();
    DisableAsAnAttackWould(0, 50);
    const std::string savedBefore = ReadFile(settingsPath);
    const std::size_t before = Logged().size();
    // Stay-on-top is switched in the dialog and then cancelled, so neither the settings, the
    // window flags nor the file may show it.
    RunOptions([](TOptions& dialog) {
        ClickControl(dialog.cbStayOnTop);
        ClickControl(dialog.CancelBtn);
    });
    EXPECT_THAT(LoggedSince(before), IsEmpty());
    EXPECT_TRUE(Live(0).disabled);
    EXPECT_FALSE(main->Watch().tables.settings.stayontop);
    EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(ReadFile(settingsPath), savedBefore);
}

TEST_F(ShowOptionsTest, StayOnTopAndTheTrayIconFollowTheConfirmedOptions) {
    Seed({});
    Start();
    // Both options start off, so one click on each turns them on; the second run below clicks both
    // again to turn them off.
    RunOptions([](TOptions& dialog) {
        dialog.PageControl->setCurrentIndex(0);
        ClickControl(dialog.cbStayOnTop);
        ClickControl(dialog.cbUseSysTray);
        PressOk(dialog);
    });
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(main->TrayIcon->Active());
    EXPECT_TRUE(main->isVisible());

    // While the dialog is up the main window is a normal window, so it cannot hide it.
    bool onTopMeanwhile = true;
    RunOptions([&](TOptions& dialog) {
        onTopMeanwhile = main->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        ClickControl(dialog.cbStayOnTop);
        ClickControl(dialog.cbUseSysTray);
        PressOk(dialog);
    });
    // The flag is read from inside the second dialog, while stay-on-top is still confirmed, and
    // must be off then.
    EXPECT_FALSE(onTopMeanwhile);
    EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(main->TrayIcon->Active());
}

TEST_F(ShowOptionsTest, LeavingTheTrayFromItsMenuPutsTheProgramMinimizedOnTheTaskBar) {
    ScopedTrayStandIn tray;
    Seed({}, "\"usesystray\"=\"1\"\n");
    Start();
    // With the tray in use, minimizing hides the window and activates the icon.
    main->setWindowState(Qt::WindowMinimized);  // into the tray
    ASSERT_TRUE(main->TrayIcon->Active());
    ASSERT_FALSE(main->isVisible());
    // Turning the tray off makes the window visible again but keeps it minimized.
    RunOptions([](TOptions& dialog) {
        dialog.PageControl->setCurrentIndex(0);
        ClickControl(dialog.cbUseSysTray);
        PressOk(dialog);
    });
    EXPECT_FALSE(main->TrayIcon->Active());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMinimized());
}

TEST_F(ShowOptionsTest, ANewChatServiceNameTakesEffectAtOnce) {
    // The stub answers only to the service name "beta", while the window starts linked to "alpha".
    ChatStubProcess stub(runtimeDir, {"--service", "beta"});
    Seed({}, "", "\"defddelink\"=\"1\"\n\"defddeservicename\"=\"alpha\"\n");
    Start();
    RunOptions([](TOptions& dialog) {
        TypeText(dialog.DDEServiceEdit, "beta");
        PressOk(dialog);
    });
    // Only the close sends the goodbye, so the one poke the stub receives shows the new service
    // name was in use without a restart.
    main->close();  // says goodbye to the chat client
    EXPECT_EQ(
        stub.WaitForPokes(1),
        std::vector<std::string>{"POKE command \"\" /echo -s Zembrik 2.0 DDE Link Terminated!"});
}

}  // namespace
