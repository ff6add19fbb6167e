// The tray icon: mouse actions arriving as messages at its hidden window become events in the
// platform's order, the tool-tip limit, and which notification-area operations each property
// change causes (on the offscreen platform there is no notification area, so adding fails).
#include "desktop/TrayIcon.h"

#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the message loop until the posted messages have arrived.
void DeliverPostedMessages() {
    // Repeated passes also deliver any message posted while an earlier pass was handling others.
    for (int pass = 0; pass < 3; ++pass) {
        platform::ProcessPendingMessages();
    }
}

// Each call makes a new QIcon with its own cache key, so two icons of the same colour still count
// as different in the cacheKey checks.
QIcon SolidIcon(QColor color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Records the events the icon fires, in order.
struct EventRecorder {
    // Both handlers also check that the sender passed to them is the icon this recorder was
    // attached to.
    explicit EventRecorder(TTrayIcon& icon) {
        icon.OnClick = [this, &icon](TTrayIcon* sender) {
            EXPECT_EQ(sender, &icon);
            events.push_back("click");
        };
        icon.OnDblClick = [this, &icon](TTrayIcon* sender) {
            EXPECT_EQ(sender, &icon);
            events.push_back("dblclick");
        };
    }
    std::vector<std::string> events;
};

TEST(TrayIconEvents, CallbackMessagesMapToEvents) {
    struct Case {
        platform::LParam mouseAction;
        std::vector<std::string> expected;
    } cases[] = {
        {0x0202, {"click"}},     // left button up
        {0x0203, {"dblclick"}},  // left double click
        {0x0200, {}},            // mouse move
        {0x0201, {}},            // left button down
        {0x0204, {}},            // right button down
        {0x0207, {}},            // middle button down
        {0x0208, {}},            // middle button up
    };
    // A fresh icon and recorder per case keep one case's events out of the next. The mouse action
    // travels in the last parameter of the callback message.
    for (const Case& c : cases) {
        TTrayIcon icon;
        EventRecorder recorder(icon);
        ASSERT_TRUE(
            platform::PostMessageA(icon.WindowHandle(), icon.CallbackMessage, 0, c.mouseAction));
        DeliverPostedMessages();
        EXPECT_EQ(recorder.events, c.expected) << "mouse action 0x" << std::hex << c.mouseAction;
    }
}

TEST(TrayIconEvents, QtDoubleClickArrivesAsClickDoubleClickClick) {
    TTrayIcon icon;
    EventRecorder recorder(icon);
    auto* tray = icon.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    // Qt reports the first click of a double click as a trigger, then the double click.
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(recorder.events.empty()) << "events must come from the message loop";
    DeliverPostedMessages();
    // Two Qt signals give three events: the trigger becomes "click", and the double click becomes
    // "dblclick" followed by another "click".
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"click", "dblclick", "click"}));
}

// A middle click is neither a left-button action nor a context request, so neither the click
// handlers nor OnRightClick run.
TEST(TrayIconEvents, MiddleClickFromQtFiresNothing) {
    TTrayIcon icon;
    EventRecorder recorder(icon);
    bool rightClicked = false;
    icon.OnRightClick = [&](TTrayIcon*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        rightClicked = true;
    };
    Q_EMIT icon.findChild<QSystemTrayIcon*>()->activated(QSystemTrayIcon::MiddleClick);
    DeliverPostedMessages();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(rightClicked);
}

TEST(TrayIconEvents, RightClickShowsTheMenuFirstThenFiresTheHandler) {
    TTrayIcon icon;
    QMenu menu;
    menu.addAction("&Restore");
    icon.PopupMenu = &menu;
    std::vector<std::string> events;
    // A zero-delay timer queued as the menu is about to show closes it without user input, and the
    // expected order shows the handler runs only after it closed.
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        events.push_back("menu shown");
        QTimer::singleShot(0, &menu, [&] { menu.close(); });
    });
    QObject::connect(&menu, &QMenu::aboutToHide, [&] { events.push_back("menu closed"); });
    QPoint received;
    icon.OnRightClick = [&](TTrayIcon* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                            int x, int y) {
        EXPECT_EQ(sender, &icon);
        EXPECT_EQ(button, Qt::RightButton);
        EXPECT_EQ(shift, Qt::NoModifier);
        received = QPoint(x, y);
        events.push_back("right click");
    };
    // The handler is checked against the position QCursor reports back, not against the position
    // that was asked for.
    QCursor::setPos(QPoint(123, 45));
    const QPoint cursor = QCursor::pos();

    Q_EMIT icon.findChild<QSystemTrayIcon*>()->activated(QSystemTrayIcon::Context);
    DeliverPostedMessages();

    EXPECT_EQ(events, (std::vector<std::string>{"menu shown", "menu closed", "right click"}));
    EXPECT_EQ(received, cursor);
}

// With neither PopupMenu nor OnRightClick set, a right-button-up message fires no event and causes
// no add, modify or remove.
TEST(TrayIconEvents, RightClickWithoutMenuOrHandlerDoesNothing) {
    TTrayIcon icon;
    EventRecorder recorder(icon);
    platform::PostMessageA(icon.WindowHandle(), icon.CallbackMessage, 0, icon.WM_RBUTTONUP);
    DeliverPostedMessages();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(icon.Counts().adds + icon.Counts().modifies + icon.Counts().removes, 0);
}

// The limit is 62 UTF-16 units: 70 letters keep 62, exactly 62 stay whole, and an empty text stays
// empty.
TEST(TrayIconToolTip, KeepsTheFirst62Characters) {
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QString(70, 'a') + "", QString(62, 'a')},
        {QString("0123456789").repeated(7), QString("0123456789").repeated(7).left(62)},
        {QString(62, 'b'), QString(62, 'b')},
        {"Zembrik 2.0", "Zembrik 2.0"},
        {"", ""},
        // A character outside the basic plane is never cut in half.
        {QString(61, 'c') + QString::fromUtf8("\xF0\x9F\x94\x94") + "dd", QString(61, 'c')},
    };
    // In the last case, 61 letters plus a two-unit character would make 63 units, so that
    // character and the "dd" after it are dropped, leaving 61.
    for (const Case& c : cases) {
        TTrayIcon icon;
        icon.SetToolTip(c.text);
        EXPECT_EQ(icon.ToolTip(), c.expected) << c.text.toStdString();
        // The cut text is also what the icon data for the notification area carries, even though
        // this icon is never activated.
        EXPECT_EQ(icon.LastIconData().toolTip, c.expected);
    }
}

// Each call is compared with the current state: deactivating an inactive icon removes nothing, and
// a repeated true or false causes no second add or remove.
TEST(TrayIconActive, SettingTheSameValueTwiceChangesNothing) {
    TTrayIcon icon;
    icon.SetToolTip("Zembrik 2.0");
    icon.SetActive(false);
    EXPECT_EQ(icon.Counts().removes, 0);
    icon.SetActive(true);
    icon.SetActive(true);
    EXPECT_EQ(icon.Counts().adds, 1);
    icon.SetActive(false);
    icon.SetActive(false);
    EXPECT_EQ(icon.Counts().removes, 1);
    EXPECT_FALSE(icon.Active());
}

TEST(TrayIconActive, AddReportsTheHiddenWindowAndCallbackMessage) {
    TTrayIcon icon;
    icon.SetToolTip("Zembrik 2.0");
    icon.SetActive(true);
    // The add names the hidden window, whose handle is nonzero, and the callback message on which
    // mouse actions come back.
    EXPECT_EQ(icon.LastIconData().window, icon.WindowHandle());
    EXPECT_NE(icon.WindowHandle(), 0u);
    EXPECT_EQ(icon.LastIconData().callbackMessage, 1025u);
    EXPECT_EQ(icon.LastIconData().toolTip, "Zembrik 2.0");
}

TEST(TrayIconActive, IconChangedWhileInactiveIsUsedAtTheNextAdd) {
    TTrayIcon icon;
    icon.SetToolTip("Zembrik 2.0");
    const QIcon red = SolidIcon(Qt::red);
    icon.SetIcon(red);
    EXPECT_EQ(icon.Counts().modifies, 0) << "nothing on the screen changes while inactive";
    EXPECT_EQ(icon.Icon().cacheKey(), red.cacheKey());

    icon.SetActive(true);
    EXPECT_EQ(icon.Counts().adds, 1);
    EXPECT_EQ(icon.LastIconData().icon.cacheKey(), red.cacheKey());

    // While active every change is handed on.
    const QIcon blank = SolidIcon(Qt::transparent);
    icon.SetIcon(blank);
    EXPECT_EQ(icon.Counts().modifies, 1);
    EXPECT_EQ(icon.LastIconData().icon.cacheKey(), blank.cacheKey());
}

// Handing back the icon returned by Icon() counts as no change, so an active icon is not modified.
TEST(TrayIconActive, SettingItsOwnIconAgainDoesNothing) {
    TTrayIcon icon;
    icon.SetToolTip("tip");
    icon.SetIcon(SolidIcon(Qt::green));
    icon.SetActive(true);
    icon.SetIcon(icon.Icon());
    EXPECT_EQ(icon.Counts().modifies, 0);
}

TEST(TrayIconActive, RefusedAddWithoutNotificationAreaKeepsActive) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable())
        << "tests run on a platform without tray";
    TTrayIcon icon;
    icon.SetToolTip("Zembrik 2.0");
    // Active follows what was asked, not whether the platform accepted the add; the direct Add,
    // Refresh and Remove calls below each report the refusal.
    icon.SetActive(true);
    EXPECT_TRUE(icon.Active());
    EXPECT_FALSE(icon.Add());
    // Later changes still try to modify the icon, and are refused too.
    icon.SetToolTip("again");
    // The refused attempt is still counted as one modify.
    EXPECT_EQ(icon.Counts().modifies, 1);
    EXPECT_FALSE(icon.Refresh());
    EXPECT_FALSE(icon.Remove());
}

TEST(TrayIconActive, EmptyToolTipAtAddRefreshesOnceTheLoopRuns) {
    TTrayIcon icon;
    // No tooltip is set at activation, so a refresh is posted for later instead of a modify now.
    icon.SetActive(true);
    EXPECT_EQ(icon.Counts().modifies, 0);
    // The properties arrive after activation, as while a window is loaded from its design.
    DeliverPostedMessages();
    EXPECT_EQ(icon.Counts().modifies, 1);
    DeliverPostedMessages();
    EXPECT_EQ(icon.Counts().modifies, 1) << "one refresh only";
}

// Because the tooltip is set before activation, no refresh is posted, and delivering messages
// modifies nothing.
TEST(TrayIconActive, ToolTipPresentAtAddNeedsNoRefresh) {
    TTrayIcon icon;
    icon.SetToolTip("Zembrik 2.0");
    icon.SetActive(true);
    DeliverPostedMessages();
    EXPECT_EQ(icon.Counts().modifies, 0);
}

// SetActive(true) with an empty tooltip posts a refresh. The icon is destroyed before the loop
// runs, so that refresh must be discarded, and afterwards the old handle refuses new posts.
TEST(TrayIconActive, RefreshMessageForADestroyedIconIsDropped) {
    platform::WindowHandle handle = 0;
    {
        TTrayIcon icon;
        icon.SetActive(true);
        handle = icon.WindowHandle();
    }
    DeliverPostedMessages();  // must not reach the destroyed component
    EXPECT_FALSE(platform::PostMessageA(handle, TTrayIcon::RefreshMessage, 0, 0));
}

}  // namespace
