// The main window as designed: its controls with their bounds and hints, the menus, the tray
// icon with its pop-up menu, and the single-instance guard.
#include "app/zbmu.h"

#include "app/LogWindow.h"
#include "desktop/Artwork.h"
#include "desktop/OnlyOpenOnce.h"
#include "desktop/TrayIcon.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include <algorithm>

namespace {

constexpr int designWidth = 530;
constexpr int designHeight = 196;

QFrame* MakeBevel(QWidget* parent, int top) {
    auto* bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(-2, top, designWidth, 2);
    return bevel;
}

// The design's bounds, grown where the system's font needs more room for the whole caption.
void PlaceCaption(QWidget* control, const QRect& bounds) {
    control->setGeometry(QRect(bounds.topLeft(), bounds.size().expandedTo(control->sizeHint())));
}

QLineEdit* MakeReadOnlyEdit(QWidget* parent, const QRect& bounds, const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setGeometry(bounds);
    // Hints are switched off in this window; the texts stay for assistive technology.
    edit->setAccessibleDescription(hint);
    return edit;
}

}  // namespace

void TZBMain::BuildControls() {
    setWindowTitle("Zembrik 2.0a");
    applicationIcon = ApplicationIcon();
    blankicon = BlankIcon();
    setWindowIcon(applicationIcon);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setFont(QFont("MS Sans Serif", 8));

    auto* client = new QWidget(this);
    setCentralWidget(client);
    Bevel1 = MakeBevel(client, 1);
    Label1 = new QLabel("Nukes:", client);
    PlaceCaption(Label1, QRect(4, 17, 34, 13));
    // A caption grown wider pushes the two boxes beside it to the right.
    const int shift = std::max(0, Label1->geometry().right() + 3 - 40);
    NukeCount = MakeReadOnlyEdit(client, QRect(40 + shift, 9, 33, 21),
                                 "Shows the number of times you have been nuked.");
    LastNukeAddress = MakeReadOnlyEdit(client, QRect(80 + shift, 9, 329, 21),
                                       "Shows the address of the last attacker.");
    PortSniffer = new QCheckBox("Zembrik On", client);
    PlaceCaption(PortSniffer, QRect(412, 13, 97, 17));
    PortSniffer->setChecked(true);
    PortSniffer->setAccessibleDescription("Turns Zembrik ON of OFF");
    connect(PortSniffer, &QCheckBox::clicked, this, &TZBMain::PortSnifferClick);
    Bevel2 = MakeBevel(client, 36);
    LogWindow = new ::LogWindow(client);
    LogWindow->setGeometry(-1, 40, 529, 137);
    LogWindow->setAccessibleDescription("Displays status information");

    // F1 opens the help whichever control has the focus.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, &TZBMain::HelponZembrik1Click);

    Init.setSingleShot(true);
    Init.setInterval(500);
    connect(&Init, &QTimer::timeout, this, &TZBMain::InitTimer);
    Init.start();
}

QAction* TZBMain::AddMenuItem(QMenu* menu, const QString& caption, void (TZBMain::*handler)()) {
    QAction* item = menu->addAction(caption);
    connect(item, &QAction::triggered, this, handler);
    return item;
}

void TZBMain::BuildMenus() {
    QMenu* File1 = menuBar()->addMenu("&File");
    AddMenuItem(File1, "&Options", &TZBMain::Options1Click);
    AddMenuItem(File1, "Clear &stats boxes", &TZBMain::Clearstatsboxes1Click);
    AddMenuItem(File1, "Clear &log window", &TZBMain::Clearlogwindow1Click);
    AddMenuItem(File1, "&Empty log file", &TZBMain::Emptylogfile1Click);
    AddMenuItem(File1, "&History...", &TZBMain::History1Click);
    File1->addSeparator();
    AddMenuItem(File1, "E&xit", &TZBMain::Exit1Click);

    QAction* Logs1 = menuBar()->addAction("&View Log File");
    connect(Logs1, &QAction::triggered, this, &TZBMain::Logs1Click);

    QMenu* Help1 = menuBar()->addMenu("&Help");
    AddMenuItem(Help1, "Help on Zembrik", &TZBMain::HelponZembrik1Click);
    AddMenuItem(Help1, "&Documentation", &TZBMain::Documentation1Click);
    AddMenuItem(Help1, "Read Me", &TZBMain::ReadMe1Click);
    AddMenuItem(Help1, "mIRC Script", &TZBMain::mIRCScript1Click);
    Help1->addSeparator();
    AddMenuItem(Help1, "&About", &TZBMain::About1Click);

    // The design's client area lies below the menu bar, whose height is known once it holds
    // its items.
    resize(designWidth, designHeight + menuBar()->sizeHint().height());
}

void TZBMain::BuildTrayIcon() {
    TrayIconPopup = new QMenu(this);
    AddMenuItem(TrayIconPopup, "&Options", &TZBMain::Options1Click);
    AddMenuItem(TrayIconPopup, "Clear &stats boxes", &TZBMain::Clearstatsboxes1Click);
    AddMenuItem(TrayIconPopup, "Clear &log window", &TZBMain::Clearlogwindow1Click);
    AddMenuItem(TrayIconPopup, "&History...", &TZBMain::History1Click);
    AddMenuItem(TrayIconPopup, "&Restore", &TZBMain::RestoreFromTray);
    TrayIconPopup->addSeparator();
    AddMenuItem(TrayIconPopup, "E&xit", &TZBMain::Exit1Click);

    TrayIcon = new TTrayIcon(this);
    TrayIcon->SetIcon(applicationIcon);
    TrayIcon->SetToolTip("Zembrik 2.0");
    TrayIcon->PopupMenu = TrayIconPopup;
    TrayIcon->OnClick = [this](TTrayIcon*) { TrayIconClick(); };
    TrayIcon->OnDblClick = [this](TTrayIcon*) { TrayIconDblClick(); };
}

void TZBMain::BuildInstanceGuard() {
    OnlyOpenOnce1 = new TOnlyOpenOnce(this);
    OnlyOpenOnce1->UniqueString = "Xrr! Zmbq tii vqt izyjn czgddzy sielov ha rffh?";
    OnlyOpenOnce1->IsAppVisible = true;
    OnlyOpenOnce1->isMinimized = [this] { return applicationMinimized; };
    OnlyOpenOnce1->restore = [this] { RestoreFromTray(); };
    OnlyOpenOnce1->bringToFront = [this] {
        show();
        raise();
        activateWindow();
    };
}
