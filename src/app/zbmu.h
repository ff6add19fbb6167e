// The main window: counter, last attacker, on/off switch, log window and status bar, the menus,
// the start-up and closing sequences and the tray behaviour. It owns the port watch and shows
// what the watch reports through the WatchView interface.
#pragma once

#include "app/EventOutputs.h"
#include "app/PacedText.h"
#include "settings/SettingsStore.h"
#include "watch/PortWatch.h"
#include "watch/WatchView.h"

#include "platform/SoundPlayer.h"

#include <QIcon>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class HistoryWindow;
class LogWindow;
class TAbout;
class TDMsg;
class TOnlyOpenOnce;
class TOptions;
class TTrayIcon;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class TMircDDE;

// What one start asks for beyond the settings file (the command line).
struct StartOptions {
    bool minimized = false;  // as "Run Minimized" for this start, without changing the setting
    std::string logDir;      // where "zb2.log" is written; empty: the working directory
    // The JSON-lines events file for this start instead of the setting, which stays as it is.
    std::string eventsFile;
    // The attack history's file for this start instead of the setting.
    std::string historyFile;
};

class TZBMain : public QMainWindow, public WatchView {
    Q_OBJECT
  public:
    // Builds the window from its design, runs the single-instance check and, in the first
    // instance, FormCreate; nothing listens yet and the window is not shown. The Init timer
    // starts the rest 500 ms after the event loop runs.
    explicit TZBMain(std::unique_ptr<SettingsStore> store, StartOptions startOptions = {});
    ~TZBMain() override;

    // A second start: the running instance was asked to come forward; end with exit code 0.
    bool AnotherInstanceRuns() const { return anotherInstanceRuns; }

    // Start-up and closing.
    void FormCreate();
    void InitTimer();
    void FormClose();
    void FormResize();

    // Tray behaviour.
    void MinimizeToTray();
    void RestoreFromTray();
    void TrayIconClick();
    void TrayIconDblClick();

    // Runs the options dialog modally and applies a confirmed result.
    void ShowOptions();
    // Re-reads the settings file and applies it as a confirmed options dialog is applied: the
    // listeners of slots whose port or protocol changed are re-opened. Nothing is saved back.
    // A file that is missing, damaged or holds no settings is not used: the running
    // configuration stays and the log says why. Does nothing before the Init timer has run or
    // after closing.
    void ReloadSettings();
    // Takes a configuration into the running program: the live tables (shutting and re-opening
    // the listeners of changed slots), the events file and notifications, the tray icon,
    // stay-on-top, the disabled ports, the chat-client service name and the stealth-scan watch.
    void Apply(Configuration next);
    // Opens "zb2.log" and the events file again under their names, which a log rotation has
    // given to new files.
    void ReopenLogFiles();

    // Menu commands.
    void Options1Click();
    void Clearstatsboxes1Click();
    void Clearlogwindow1Click();
    void Emptylogfile1Click();
    void Exit1Click();
    void Logs1Click();
    void HelponZembrik1Click();
    void Documentation1Click();
    void ReadMe1Click();
    void mIRCScript1Click();
    void About1Click();
    void PortSnifferClick();
    // Shows the history window, made on first use and kept.
    void History1Click();
    // Adds an entry (an address, a range) to the ignore list as an "Ok" in the options dialog
    // applies its list: through Apply, then saved. False when the list is full or holds it.
    bool AddIgnoreEntry(const std::string& entry);

    void LogMessage(std::string_view message) { watch.LogMessage(message); }
    bool DdeLinkWanted() const { return ::DdeLinkWanted(watch.tables); }
    PortWatch& Watch() { return watch; }
    const EventOutputs& Outputs() const { return eventOutputs; }
    bool Started() const { return started; }
    // Shows the stats boxes' and the status bar's waiting texts now instead of at the end of
    // their interval.
    void FlushPacedTexts();

    // WatchView.
    void ShowAttackCount(int count) override;
    void ShowLastAttacker(const std::string& text) override;
    void CopyLastAttackerToClipboard() override;
    void ShowStatus(const std::string& text) override;
    void AddLogLine(const std::string& line) override;
    void PlaySound(const std::string& file) override;
    void SetTrayImage(TrayImage image) override;
    void Beep() override;
    void SendCommand(const std::string& command) override;
    void SetSwitchEnabled(bool enabled) override;
    void ShowBreakItWarning(const std::string& text) override;

  Q_SIGNALS:
    // The closing sequence has run; the program may end.
    void Closed();

  public:
    // Controls, named as in the window's design.
    QFrame* Bevel1;
    QLabel* Label1;
    QLineEdit* NukeCount;
    QLineEdit* LastNukeAddress;
    QCheckBox* PortSniffer;
    QFrame* Bevel2;
    ::LogWindow* LogWindow;
    QIcon blankicon;
    TTrayIcon* TrayIcon;
    QMenu* TrayIconPopup;
    TOnlyOpenOnce* OnlyOpenOnce1;
    QTimer Init;
    // The dialogs, created after the main window and kept until the end.
    TOptions* Options = nullptr;
    TAbout* About = nullptr;
    TDMsg* DMsg = nullptr;
    HistoryWindow* History = nullptr;

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void BuildControls();
    void BuildMenus();
    void BuildTrayIcon();
    void BuildInstanceGuard();
    QAction* AddMenuItem(QMenu* menu, const QString& caption, void (TZBMain::*handler)());
    void SetStayOnTop(bool onTop);
    // Runs a modal window with a stay-on-top main window made normal for the time it is up.
    void WithoutStayOnTop(const std::function<void()>& showModal);
    // The shipped HTML help, opened at a topic's anchor.
    static std::string HelpFile();
    // The log file's path as opened; also what the Logs command opens.
    std::string LogPath() const;
    // "Run Minimized" from the settings or the command line.
    bool RunMinimized() const;
    void LoadAllSettings();
    void SaveGeneralSettings();
    // An events file that cannot be opened or written: on stderr and in the log.
    void ReportEventOutputProblem(const std::string& problem);
    // The ports and stealth detection as the metrics show them.
    EventOutputs::WatchFacts WatchFactsForMetrics() const;
    // The settings the event outputs follow: the stored ones, with the command line's events and
    // history files.
    AppSettings EventOutputSettings() const;
    void ApplySavedPosition();
    void MinimizeApplication();
    void OpenNamedDocument(const std::string& name);
    void StopFlashing();
    // Says once in the log that there is no tray to minimise into.
    void ReportMissingTray();
    // The window's half of applying a confirmed options dialog; the watch opens the listeners.
    void ApplyOptionsResult();

    std::unique_ptr<SettingsStore> store;
    StartOptions startOptions;
    // Before the watch, which hands events to it until it is gone.
    EventOutputs eventOutputs;
    // The counter, the last-attacker box and the status bar change at most every 50 ms, so a
    // flood of attacks does not redraw them for every attack. Before the watch, which shows
    // through them until it is gone.
    PacedText attackCountText;
    PacedText lastAttackerText;
    PacedText statusText;
    // The newest last attacker was copied to the clipboard: its box shows it selected.
    bool lastAttackerCopied = false;
    PortWatch watch;
    std::unique_ptr<TMircDDE> mircDde;
    platform::SoundPlayer NukeSound;
    QIcon applicationIcon;
    bool started = false;
    bool closed = false;
    bool anotherInstanceRuns = false;
    bool applicationMinimized = false;
    bool restoreHandlerInstalled = false;
    bool trayMissingReported = false;
    // Problems found while loading the settings, logged once the log file is open.
    std::vector<std::string> settingsWarnings;
    // A reload found the settings file unusable and nothing was saved since: the file does not
    // hold the configuration that runs.
    bool settingsFileRefused = false;
};
