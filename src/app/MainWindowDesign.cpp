// The main window as designed: its controls with their bounds and hints, the menus, the tray
// icon with its pop-up menu, the single-instance guard and the start-up timer.
#include "app/MainWindowDesign.h"

#include "app/LogWindow.h"
#include "desktop/Artwork.h"
#include "desktop/OnlyOpenOnce.h"
#include "desktop/TrayIcon.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>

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

void MainWindowDesign::BuildDesign(QMainWindow& window) {
    BuildControls(window);
    BuildMenus(window);
    BuildTrayIcon(window);
    BuildInstanceGuard(window);
    Init.setSingleShot(true);
    Init.setInterval(500);
    Init.start();
}

void MainWindowDesign::BuildControls(QMainWindow& window) {
    window.setWindowTitle("Zembrik 2.0a");
    applicationIcon = ApplicationIcon();
    blankicon = BlankIcon();
    notWatchingIcon = QIcon(applicationIcon.pixmap(32, QIcon::Disabled));
    window.setWindowIcon(applicationIcon);
    window.setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    window.setFont(QFont("MS Sans Serif", 8));

    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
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
    Bevel2 = MakeBevel(client, 36);
    LogWindow = new ::LogWindow(client);
    LogWindow->setGeometry(-1, 40, 529, 137);
    LogWindow->setAccessibleDescription("Displays status information");

    WatchState = new QLabel(&window);
    window.statusBar()->addPermanentWidget(WatchState);

    // F1 opens the help whichever control has the focus.
    HelpKey = new QShortcut(QKeySequence(Qt::Key_F1), &window);
    HelpKey->setContext(Qt::WindowShortcut);
}

void MainWindowDesign::BuildMenus(QMainWindow& window) {
    QMenu* File1 = window.menuBar()->addMenu("&File");
    Options1 = File1->addAction("&Options");
    Clearstatsboxes1 = File1->addAction("Clear &stats boxes");
    Clearlogwindow1 = File1->addAction("Clear &log window");
    Emptylogfile1 = File1->addAction("&Empty log file");
    History1 = File1->addAction("&History...");
    File1->addSeparator();
    Exit1 = File1->addAction("E&xit");

    Logs1 = window.menuBar()->addAction("&View Log File");

    QMenu* Help1 = window.menuBar()->addMenu("&Help");
    HelponZembrik1 = Help1->addAction("Help on Zembrik");
    Documentation1 = Help1->addAction("&Documentation");
    ReadMe1 = Help1->addAction("Read Me");
    mIRCScript1 = Help1->addAction("mIRC Script");
    Help1->addSeparator();
    About1 = Help1->addAction("&About");

    // The design's client area lies below the menu bar, whose height is known once it holds
    // its items.
    window.resize(designWidth, designHeight + window.menuBar()->sizeHint().height());
}

void MainWindowDesign::BuildTrayIcon(QMainWindow& window) {
    TrayIconPopup = new QMenu(&window);
    Options2 = TrayIconPopup->addAction("&Options");
    Clearstatsboxes2 = TrayIconPopup->addAction("Clear &stats boxes");
    Clearlogwindow2 = TrayIconPopup->addAction("Clear &log window");
    History2 = TrayIconPopup->addAction("&History...");
    Restore1 = TrayIconPopup->addAction("&Restore");
    TrayIconPopup->addSeparator();
    Exit2 = TrayIconPopup->addAction("E&xit");

    TrayIcon = new TTrayIcon(&window);
    TrayIcon->SetIcon(applicationIcon);
    TrayIcon->SetToolTip("Zembrik 2.0");
    TrayIcon->PopupMenu = TrayIconPopup;
}

void MainWindowDesign::BuildInstanceGuard(QMainWindow& window) {
    OnlyOpenOnce1 = new TOnlyOpenOnce(&window);
    OnlyOpenOnce1->UniqueString = "Xrr! Zmbq tii vqt izyjn czgddzy sielov ha rffh?";
    OnlyOpenOnce1->IsAppVisible = true;
}
