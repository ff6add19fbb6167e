// The box's controls keep fixed design positions; the box sees keys before its controls do,
// so the arming combination works whichever control has the focus.
#include "app/aboutu.h"

#include "platform/MessageWindow.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTextOption>

#include <initializer_list>

namespace {

// The box's fixed client size; the curtain's height equals it, so at its design position the
// curtain covers the box from top to bottom.
constexpr int clientWidth = 394;
constexpr int clientHeight = 273;

// Design positions of the hidden pictures, to which leaving the hidden view returns them.
constexpr int curtainTop = 0;
constexpr int curtainHeight = 273;
// The hidden picture's design rectangle is 157 high and starts at -157, so it ends at the box's
// top edge and comes into view only as the curtain moves it down.
constexpr int hiddenPictureTop = -157;
// Each step moves the curtain and the picture down by 10 together. From a height of 273 the loop
// in Image4Click runs 27 steps, leaving a curtain 3 high at 270 and the picture at 113.
constexpr int curtainStep = 10;

const char* const aboutLines[] = {
    "Zembrik 2.0a - a desktop intrusion alarm",
    "Questions and reports: see readme.txt",
    "",
    "With thanks to everyone who tested it and reported what it caught.",
};

// The label belongs to parent through Qt's parent-child ownership, so no caller deletes it.
QLabel* Picture(QWidget* parent, const char* file, const QRect& bounds) {
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap(file));
    label->setGeometry(bounds);
    return label;
}

}  // namespace

TAbout::TAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle("About Zembrik 2.0a");
    setFixedSize(clientWidth, clientHeight);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
    setAutoFillBackground(true);

    Logo = Picture(this, ":/zembrik/about/logo.png", QRect(8, 4, 272, 53));
    Logo->setScaledContents(true);

    AboutInfo = new QTextEdit(this);
    AboutInfo->setGeometry(8, 60, 272, 165);
    AboutInfo->setReadOnly(true);
    QFont font("MS Sans Serif", 10);
    font.setStyleHint(QFont::SansSerif);
    AboutInfo->setFont(font);
    AboutInfo->setTextColor(Qt::black);
    AboutInfo->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));

    Image1 = Picture(this, ":/zembrik/about/ports.png", QRect(295, 60, 83, 25));
    Image2 = Picture(this, ":/zembrik/about/alerts.png", QRect(295, 90, 83, 25));
    Image3 = Picture(this, ":/zembrik/about/logs.png", QRect(295, 120, 83, 25));

    OkBtn = new QPushButton("Ok", this);
    OkBtn->setGeometry(119, 236, 75, 25);
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TAbout::OkBtnClick);

    // The curtain and the picture behind it are created after the normal view's controls, so they
    // stack above them when shown.
    Image4 =
        Picture(this, ":/zembrik/about/curtain.png", QRect(10, curtainTop, 373, curtainHeight));
    Image4->setScaledContents(true);
    Image4->setAlignment(Qt::AlignCenter);

    Image5 = Picture(this, ":/zembrik/about/scene.png", QRect(33, hiddenPictureTop, 318, 157));
    Image5->setAlignment(Qt::AlignCenter);
    // The label takes the pixmap's own size in place of the design rectangle, since this picture
    // is not scaled.
    Image5->resize(Image5->pixmap().size());

    SetHiddenViewShown(false);
    // Only the children that exist at this point get the filter; a control added later would not
    // pass its keys or clicks to eventFilter.
    for (QWidget* control : findChildren<QWidget*>()) {
        control->installEventFilter(this);
    }
}

int TAbout::ShowModal(const QRect& windowRect) {
    // Stored before exec, because exec shows the box and showEvent's FormShow reads it to place
    // the box.
    mainWindowRect = windowRect;
    return exec();
}

void TAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

bool TAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Every key press reaches FormKeyDown, which arms only on the exact combination; the event
        // itself still goes on to the control.
        FormKeyDown(key->key(), key->modifiers());
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Only a left-button release counts as a click, and only on the three pictures that have
        // handlers.
        if (watched == Image3) {
            Image3Click();
        } else if (watched == Image4) {
            Image4Click();
        } else if (watched == Image5) {
            Image5Click();
        }
    }
    return QDialog::eventFilter(watched, event);  // the key goes on to the control
}

void TAbout::FormShow() {
    const QRect frame = frameGeometry();
    // The screen under the main window's top-left corner, or the primary screen when that point
    // lies on no screen.
    QScreen* screen = QGuiApplication::screenAt(mainWindowRect.topLeft());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const int screenBottom = screen->geometry().y() + screen->geometry().height();
    int top = mainWindowRect.top();
    // Only the bottom is kept on screen. Example: a main window at top 900, a 300-high frame and a
    // screen ending at 1080 put the box at 780; left stays as given.
    if (top + frame.height() > screenBottom) {
        top = screenBottom - frame.height();
    }
    move(mainWindowRect.left(), top);

    QStringList lines;
    for (const char* line : aboutLines) {
        lines << line;
    }
    AboutInfo->clear();
    AboutInfo->setPlainText(lines.join('\n'));

    // A box closed while the hidden view was up (with Escape) still opens in the normal view.
    ShowNormalView();
    // Disarmed at each showing, so the combination must be pressed again every time the box opens.
    pictureArmed = false;
}

void TAbout::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
    // The modifiers must equal Control alone, so Ctrl+Shift+Z does not arm.
    if (key == ArmingKey && shift == ArmingModifier) {
        pictureArmed = true;
    }
}

void TAbout::OkBtnClick() {
    done(QDialog::Accepted);
}

void TAbout::Image3Click() {
    // Unarmed, a click on the third picture does nothing.
    if (!pictureArmed) {
        return;
    }
    // The curtain appears at its full height over the whole box, with the picture still above the
    // top edge.
    SetHiddenViewShown(true);
}

void TAbout::Image4Click() {
    // Steps handle pending messages, which may bring another click on a picture; the one
    // movement under way finishes first.
    if (curtainMoving) {
        return;
    }
    curtainMoving = true;
    while (Image4->height() > curtainStep) {
        Image5->move(Image5->x(), Image5->y() + curtainStep);
        Image4->setGeometry(Image4->x(), Image4->y() + curtainStep, Image4->width(),
                            Image4->height() - curtainStep);
        platform::ProcessPendingMessages();
    }
    curtainMoving = false;
}

void TAbout::Image5Click() {
    // A click on the picture during the descent is ignored, so the view is not reset while the
    // loop is still moving the pictures.
    if (curtainMoving) {
        return;
    }
    ShowNormalView();
}

void TAbout::ShowNormalView() {
    SetHiddenViewShown(false);
    // Both pictures return to their design positions, so the next reveal starts again from the
    // top.
    Image5->move(Image5->x(), hiddenPictureTop);
    Image4->setGeometry(Image4->x(), curtainTop, Image4->width(), curtainHeight);
}

void TAbout::SetHiddenViewShown(bool shown) {
    // Image4 and Image5 make up the hidden view and these six the normal view; each call shows one
    // set and hides the other.
    const std::initializer_list<QWidget*> normalView = {Logo,   AboutInfo, Image1,
                                                        Image2, Image3,    OkBtn};
    for (QWidget* control : normalView) {
        control->setVisible(!shown);
    }
    Image4->setVisible(shown);
    Image5->setVisible(shown);
}
