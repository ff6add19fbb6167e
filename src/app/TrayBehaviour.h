// The main window's tray behaviour: minimising into the tray and restoring from it, the tray
// icon's clicks, stopping the tray icon's flashing, and saying once that there is no tray to
// minimise into.
#pragma once

class TZBMain;

class TrayBehaviour {
  public:
    explicit TrayBehaviour(TZBMain& window) : window(window) {}

    // Runs as the program goes from shown to minimised: into the tray when the settings ask
    // for it and a tray exists.
    void MinimizeToTray();
    // Shows the window again, from the tray or from the task bar.
    void RestoreFromTray();
    void TrayIconClick();
    void TrayIconDblClick();

    // Follows the window's changes of state to and from minimised.
    void WindowStateChanged();
    // Minimises the program unless it is minimised already.
    void MinimizeApplication();
    // Started minimised: a restore from the task bar restores as from the tray.
    void InstallRestoreHandler() { restoreHandlerInstalled = true; }
    bool ApplicationMinimized() const { return applicationMinimized; }
    // Says once in the log that there is no tray to minimise into.
    void ReportMissingTray();

  private:
    void StopFlashing();

    TZBMain& window;
    bool applicationMinimized = false;
    bool restoreHandlerInstalled = false;
    bool trayMissingReported = false;
};
