// The About box: its controls, placement at the main window, arming of the hidden view by the
// key combination, the curtain movement and the return to the normal view.
#include "app/aboutu.h"

#include "platform/MessageWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Sends a single key press straight to the widget, with no release; sendEvent runs the handlers
// before it returns.
void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
}

// A left click on the control, as the user gives it.
void Click(QWidget* target) {
    // Point (1,1) in the control's own coordinates, also given in global coordinates, so the press
    // lands inside the control.
    const QPointF inside(1, 1);
    QMouseEvent press(QEvent::MouseButtonPress, inside, target->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, target->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Shows the box modally as the main window does, runs `whileShown` inside, then closes it
// with "Ok" unless `whileShown` closed it. Returns the modal result.
int RunModal(TAbout& about, const QRect& mainWindow, const std::function<void()>& whileShown) {
    // The zero-delay timer fires only once ShowModal's loop runs, so whileShown sees the box
    // shown; a box still visible afterwards is closed with Ok so that ShowModal returns.
    QTimer::singleShot(0, &about, [&] {
        whileShown();
        if (about.isVisible()) {
            about.OkBtn->click();
        }
    });
    return about.ShowModal(mainWindow);
}

// Opens the box (which disarms it) and leaves it shown, without a modal loop.
void Open(TAbout& about, const QRect& mainWindow = QRect(100, 100, 530, 196)) {
    // The zero-delay hide ends ShowModal's loop, so ShowModal returns after the opening is done;
    // show then makes the box visible again without a loop.
    QTimer::singleShot(0, &about, [&] { about.hide(); });
    about.ShowModal(mainWindow);
    about.show();
}

void ArmAndShowHiddenView(TAbout& about) {
    // Ctrl+Z arms and a click on the third picture shows the hidden view; the key goes to Ok
    // because keys reach the box whichever control has focus.
    Press(about.OkBtn, Qt::Key_Z, Qt::ControlModifier);
    Click(about.Image3);
}

bool NormalViewShown(const TAbout& about) {
    // isVisibleTo(&about) judges each control against the box itself, so the check holds even
    // while the box is hidden.
    return about.Logo->isVisibleTo(&about) && about.AboutInfo->isVisibleTo(&about) &&
           about.Image1->isVisibleTo(&about) && about.Image2->isVisibleTo(&about) &&
           about.Image3->isVisibleTo(&about) && about.OkBtn->isVisibleTo(&about) &&
           !about.Image4->isVisibleTo(&about) && !about.Image5->isVisibleTo(&about);
}

bool HiddenViewShown(const TAbout& about) {
    return !about.Logo->isVisibleTo(&about) && !about.AboutInfo->isVisibleTo(&about) &&
           !about.Image1->isVisibleTo(&about) && !about.Image2->isVisibleTo(&about) &&
           !about.Image3->isVisibleTo(&about) && !about.OkBtn->isVisibleTo(&about) &&
           about.Image4->isVisibleTo(&about) && about.Image5->isVisibleTo(&about);
}

TEST(About, ControlsSitAtTheirDesignBounds) {
    TAbout about;
    EXPECT_EQ(about.windowTitle(), "About Zembrik 2.0a");
    EXPECT_EQ(about.size(), QSize(394, 273));
    struct Case {
        QWidget* control;
        QRect bounds;
    } cases[] = {
        {about.Logo, {8, 4, 272, 53}},      {about.AboutInfo, {8, 60, 272, 165}},
        {about.Image1, {295, 60, 83, 25}},  {about.Image2, {295, 90, 83, 25}},
        {about.Image3, {295, 120, 83, 25}}, {about.OkBtn, {119, 236, 75, 25}},
        {about.Image4, {10, 0, 373, 273}},  {about.Image5, {33, -157, 318, 157}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->geometry(), c.bounds) << c.control->metaObject()->className();
    }
    // Every picture label must have its image loaded.
    for (QLabel* picture :
         {about.Logo, about.Image1, about.Image2, about.Image3, about.Image4, about.Image5}) {
        EXPECT_FALSE(picture->pixmap().isNull());
    }
    EXPECT_EQ(about.OkBtn->text(), "Ok");
    EXPECT_TRUE(about.OkBtn->isDefault());
    EXPECT_TRUE(about.AboutInfo->isReadOnly());
}

TEST(About, OpensAtTheMainWindowWithFourLinesUnarmed) {
    TAbout about;
    QPoint placed;
    QString text;
    bool normal = false;
    // The main window sits at (100,50), and the box's frame must open at that top-left corner.
    const int result = RunModal(about, QRect(100, 50, 530, 196), [&] {
        placed = about.frameGeometry().topLeft();
        text = about.AboutInfo->toPlainText();
        normal = NormalViewShown(about);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(placed, QPoint(100, 50));
    // The info text must split into four lines: one with the name, a filled line, an empty line
    // and another filled line.
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains("Zembrik 2.0a"));
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_FALSE(lines[3].isEmpty());
    EXPECT_TRUE(normal);
    EXPECT_FALSE(about.isVisible());
}

TEST(About, NearTheScreenBottomItsBottomEdgeSitsOnIt) {
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    int frameHeight = 0;  // the box's height with its frame, as the platform draws it
    {
        // This first box is shown only to measure its framed height as the platform draws it,
        // which the cases below need.
        TAbout about;
        RunModal(about, QRect(0, 0, 530, 196),
                 [&] { frameHeight = about.frameGeometry().height(); });
    }
    ASSERT_GE(frameHeight, 273);
    // The highest top at which the framed box still fits: with a 1080-pixel screen and a 300-pixel
    // frame it is 780, so a main window at y 781 puts the box at 780.
    const int lowestTop = screenHeight - frameHeight;
    struct Case {
        QPoint mainWindow;
        QPoint expected;
    } cases[] = {
        {{30, lowestTop - 1}, {30, lowestTop - 1}},
        {{30, lowestTop}, {30, lowestTop}},
        {{30, lowestTop + 1}, {30, lowestTop}},
        {{30, screenHeight - 100}, {30, lowestTop}},
        // The left edge is never corrected, even off the screen.
        {{-2000, screenHeight - 10}, {-2000, lowestTop}},
    };
    for (const Case& c : cases) {
        TAbout about;
        QRect placed;
        RunModal(about, QRect(c.mainWindow, QSize(530, 196)),
                 [&] { placed = about.frameGeometry(); });
        EXPECT_EQ(placed.topLeft(), c.expected) << c.mainWindow.x() << "," << c.mainWindow.y();
        // bottom() is the last pixel row, so bottom()+1 is the lower edge, which must not pass the
        // screen's height.
        EXPECT_LE(placed.bottom() + 1, screenHeight);
    }
}

TEST(About, OnlyTheChosenKeyCombinationArms) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool arms;
    } cases[] = {
        {Qt::Key_Z, Qt::ControlModifier, true},
        {Qt::Key_Z, Qt::NoModifier, false},
        {Qt::Key_Z, Qt::AltModifier, false},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_X, Qt::ControlModifier, false},
        {Qt::Key_Control, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        // A fresh box for each case, so arming in one case cannot carry into the next.
        TAbout about;
        Open(about);
        // Keys reach the box first whichever control has the focus.
        Press(about.AboutInfo, c.key, c.modifiers);
        EXPECT_EQ(about.PictureArmed(), c.arms) << c.key << " " << c.modifiers.toInt();
        // The click shows the hidden view exactly when the key armed the box.
        Click(about.Image3);
        EXPECT_EQ(HiddenViewShown(about), c.arms);
    }
}

TEST(About, ThirdPictureWithoutArmingDoesNothing) {
    TAbout about;
    Open(about);
    Click(about.Image3);
    EXPECT_TRUE(NormalViewShown(about));
}

TEST(About, CurtainMovesInStepsToItsEndPositions) {
    TAbout about;
    Open(about);
    ArmAndShowHiddenView(about);
    ASSERT_TRUE(HiddenViewShown(about));

    // A message waiting before the click is handled during the first step, not after the end.
    int heightSeenByMessage = -1;
    // A native message window whose handler records the curtain's height; the message is posted
    // before the click, so it is already queued when the movement begins.
    platform::MessageWindow window([&](unsigned, platform::WParam, platform::LParam) {
        heightSeenByMessage = about.Image4->height();
        return 0;
    });
    platform::PostMessageA(window.Handle(), platform::WM_USER, 0, 0);

    Click(about.Image4);
    // The curtain has slid down: Image4 shrinks from 273 to 3 pixels high at y 270, and Image5
    // moves 270 pixels down, from y -157 to 113.
    EXPECT_EQ(about.Image4->geometry(), QRect(10, 270, 373, 3));
    EXPECT_EQ(about.Image5->geometry(), QRect(33, 113, 318, 157));
    // The message saw 263, ten pixels below the start, so it was handled after the first step of
    // the movement and not after the end.
    EXPECT_EQ(heightSeenByMessage, 263);

    // A second click finds the curtain down and changes nothing.
    Click(about.Image4);
    EXPECT_EQ(about.Image4->geometry(), QRect(10, 270, 373, 3));
    EXPECT_EQ(about.Image5->geometry(), QRect(33, 113, 318, 157));
}

TEST(About, FifthPictureReturnsToTheNormalViewStillArmed) {
    TAbout about;
    Open(about);
    ArmAndShowHiddenView(about);
    Click(about.Image4);
    // A click on Image5 puts both curtain pictures back at their starting bounds and shows the
    // normal view, but the box stays armed.
    Click(about.Image5);
    EXPECT_TRUE(NormalViewShown(about));
    EXPECT_EQ(about.Image4->geometry(), QRect(10, 0, 373, 273));
    EXPECT_EQ(about.Image5->geometry(), QRect(33, -157, 318, 157));
    EXPECT_TRUE(about.PictureArmed());
    Click(about.Image3);
    EXPECT_TRUE(HiddenViewShown(about)) << "armed until the box is shown again";
}

TEST(About, ReopeningDisarmsAndShowsTheNormalView) {
    TAbout about;
    Open(about);
    ArmAndShowHiddenView(about);
    Click(about.Image4);
    // Escape closes the box from the hidden view, where there is no "Ok".
    Press(about.Image5, Qt::Key_Escape, Qt::NoModifier);
    ASSERT_FALSE(about.isVisible());

    // Opening the box again must disarm it, restore the normal view and put the curtain back at
    // its starting bounds.
    Open(about);
    EXPECT_FALSE(about.PictureArmed());
    EXPECT_TRUE(NormalViewShown(about));
    EXPECT_EQ(about.Image4->geometry(), QRect(10, 0, 373, 273));
    EXPECT_EQ(about.Image5->geometry(), QRect(33, -157, 318, 157));
    // Without arming, a click on the third picture leaves the normal view as it is.
    Click(about.Image3);
    EXPECT_TRUE(NormalViewShown(about));
}

TEST(About, EnterClosesWithOk) {
    TAbout about;
    // Return sent to AboutInfo reaches the default Ok button, so the box is accepted.
    const int result = RunModal(about, QRect(0, 0, 530, 196),
                                [&] { Press(about.AboutInfo, Qt::Key_Return, Qt::NoModifier); });
    EXPECT_EQ(result, QDialog::Accepted);
}

}  // namespace
