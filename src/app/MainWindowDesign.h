// The main window as designed: its controls with their bounds and hints, the menus, the tray
// icon with its pop-up menu, the single-instance guard and the start-up timer, built and held
// under their design names. The window is built on it as a form: what each component does when
// it is used is bound by the window.
#pragma once

#include <QIcon>
#include <QTimer>

class LogWindow;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QShortcut;
class TOnlyOpenOnce;
class TTrayIcon;

class MainWindowDesign {
  public:
    // Makes every component, owned by the window, with the properties the design gives it, and
    // starts the Init timer.
    void BuildDesign(QMainWindow& window);

    // Controls.
    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* NukeCount = nullptr;
    QLineEdit* LastNukeAddress = nullptr;
    QCheckBox* PortSniffer = nullptr;
    QFrame* Bevel2 = nullptr;
    ::LogWindow* LogWindow = nullptr;
    // F1 anywhere in the window.
    QShortcut* HelpKey = nullptr;
    QIcon applicationIcon;
    QIcon blankicon;
    // The application's icon greyed: the tray shows it while no port is watched.
    QIcon notWatchingIcon;
    // The status bar's permanent field: how many ports are watched, or that none is.
    QLabel* WatchState = nullptr;

    // The main menu.
    QAction* Options1 = nullptr;
    QAction* Clearstatsboxes1 = nullptr;
    QAction* Clearlogwindow1 = nullptr;
    QAction* Emptylogfile1 = nullptr;
    QAction* History1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Logs1 = nullptr;
    QAction* HelponZembrik1 = nullptr;
    QAction* Documentation1 = nullptr;
    QAction* ReadMe1 = nullptr;
    QAction* mIRCScript1 = nullptr;
    QAction* About1 = nullptr;

    // The tray icon and its pop-up menu.
    TTrayIcon* TrayIcon = nullptr;
    QMenu* TrayIconPopup = nullptr;
    QAction* Options2 = nullptr;
    QAction* Clearstatsboxes2 = nullptr;
    QAction* Clearlogwindow2 = nullptr;
    QAction* History2 = nullptr;
    QAction* Restore1 = nullptr;
    QAction* Exit2 = nullptr;

    TOnlyOpenOnce* OnlyOpenOnce1 = nullptr;
    QTimer Init;

  private:
    void BuildControls(QMainWindow& window);
    void BuildMenus(QMainWindow& window);
    void BuildTrayIcon(QMainWindow& window);
    void BuildInstanceGuard(QMainWindow& window);
};
