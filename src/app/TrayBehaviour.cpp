// The main window's tray behaviour.
#include "app/TrayBehaviour.h"

#include "app/zbmu.h"
#include "desktop/TrayIcon.h"

void TrayBehaviour::MinimizeApplication() {
    // Only minimises the window; the resulting state change reaches WindowStateChanged, which sets
    // applicationMinimized and does the tray work.
    if (!applicationMinimized) {
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
    }
}

void TrayBehaviour::WindowStateChanged() {
    const bool nowMinimized = window.windowState().testFlag(Qt::WindowMinimized);
    // Acts only on a change: applicationMinimized holds the last state seen, so a state change
    // that keeps the minimised flag as it was does nothing.
    if (nowMinimized && !applicationMinimized) {
        applicationMinimized = true;
        MinimizeToTray();
    } else if (!nowMinimized && applicationMinimized) {
        applicationMinimized = false;
        // A restore from the task bar goes through RestoreFromTray only after a minimised start
        // installed the handler; otherwise the system's own restore is enough.
        if (restoreHandlerInstalled) {
            RestoreFromTray();
        }
    }
}

void TrayBehaviour::StopFlashing() {
    window.Watch().Flasher().Stop();
}

void TrayBehaviour::MinimizeToTray() {
    if (!window.Watch().tables.settings.usesystray) {
        return;
    }
    if (!TTrayIcon::systemTrayAvailable()) {
        // Hidden, the window could not be brought back: it stays minimised on the task bar.
        // Before the log is open, InitTimer says so.
        if (window.Started()) {
            ReportMissingTray();
        }
        return;
    }
    if (window.Watch().Flasher().Flashing()) {
        StopFlashing();
    }
    window.TrayIcon->SetActive(true);
    window.hide();
}

void TrayBehaviour::ReportMissingTray() {
    // The flag keeps the message to one line per run, whether InitTimer or a later minimise finds
    // the tray missing.
    if (!trayMissingReported) {
        trayMissingReported = true;
        window.LogMessage("The system tray is not available; Zembrik minimizes to the task bar.");
    }
}

void TrayBehaviour::RestoreFromTray() {
    const AppSettings& settings = window.Watch().tables.settings;
    if (settings.usesystray) {
        StopFlashing();
        window.TrayIcon->SetActive(false);
    }
    // Cleared before showNormal, so the state change that showNormal causes finds it false and
    // does not call RestoreFromTray again.
    applicationMinimized = false;
    window.showNormal();
    window.raise();
    // A minimised start moved the window to x = -2000 in InitTimer; its first restore brings it
    // back to the saved left edge, or to 0 when positions are not saved.
    if (window.RunMinimized() && window.Started() && window.x() < 0) {
        window.move(settings.savewindowpos ? settings.left : 0, window.y());
    }
    if (settings.stayontop && window.Started()) {
        window.SetStayOnTop(true);
    }
    window.activateWindow();
}

void TrayBehaviour::TrayIconClick() {
    StopFlashing();
}

void TrayBehaviour::TrayIconDblClick() {
    RestoreFromTray();
}
