// The main window's states: stay-on-top around modal windows, minimising into the tray and
// restoring from it, and stopping the tray icon's flashing.
#include "app/zbmu.h"

#include "desktop/TrayIcon.h"

#include <QEvent>

void TZBMain::SetStayOnTop(bool onTop) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        show();  // changing window flags hides a window
    }
}

void TZBMain::WithoutStayOnTop(const std::function<void()>& showModal) {
    const bool onTop = watch.tables.settings.stayontop;
    if (onTop) {
        SetStayOnTop(false);
    }
    showModal();
    if (watch.tables.settings.stayontop) {
        SetStayOnTop(true);
    }
}

void TZBMain::MinimizeApplication() {
    if (!applicationMinimized) {
        setWindowState(windowState() | Qt::WindowMinimized);
    }
}

void TZBMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    const bool nowMinimized = windowState().testFlag(Qt::WindowMinimized);
    if (nowMinimized && !applicationMinimized) {
        applicationMinimized = true;
        MinimizeToTray();
    } else if (!nowMinimized && applicationMinimized) {
        applicationMinimized = false;
        if (restoreHandlerInstalled) {
            RestoreFromTray();
        }
    }
}

void TZBMain::StopFlashing() {
    watch.Flasher().Stop();
}

void TZBMain::MinimizeToTray() {
    if (!watch.tables.settings.usesystray) {
        return;
    }
    if (!TTrayIcon::systemTrayAvailable()) {
        // Hidden, the window could not be brought back: it stays minimised on the task bar.
        // Before the log is open, InitTimer says so.
        if (started) {
            ReportMissingTray();
        }
        return;
    }
    if (watch.Flasher().Flashing()) {
        StopFlashing();
    }
    TrayIcon->SetActive(true);
    hide();
}

void TZBMain::ReportMissingTray() {
    if (!trayMissingReported) {
        trayMissingReported = true;
        LogMessage("The system tray is not available; Zembrik minimizes to the task bar.");
    }
}

void TZBMain::RestoreFromTray() {
    const AppSettings& settings = watch.tables.settings;
    if (settings.usesystray) {
        StopFlashing();
        TrayIcon->SetActive(false);
    }
    applicationMinimized = false;
    showNormal();
    raise();
    if (RunMinimized() && started && x() < 0) {
        move(settings.savewindowpos ? settings.left : 0, y());
    }
    if (settings.stayontop && started) {
        SetStayOnTop(true);
    }
    activateWindow();
}

void TZBMain::TrayIconClick() {
    StopFlashing();
}

void TZBMain::TrayIconDblClick() {
    RestoreFromTray();
}
