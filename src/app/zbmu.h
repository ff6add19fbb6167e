// The main window: counter, last attacker, on/off switch, log window and status bar, the menus,
// the start-up and closing sequences and the tray behaviour. It is built on its design
// (MainWindowDesign), whose components it holds under their design names. It owns the port
// watch, which shows what it reports through the window's view (MainWindowView).
#pragma once

#include "app/EventOutputs.h"
#include "app/MainWindowCommands.h"
#include "app/MainWindowDesign.h"
#include "app/MainWindowView.h"
#include "app/TrayBehaviour.h"
#include "settings/SettingsStore.h"
#include "watch/PortWatch.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAbout;
class TDMsg;
class TOptions;
class TMircDDE;
class ProbeSource;

// What one start asks for beyond the settings file (the command line).
struct StartOptions {
    bool minimized = false;  // as "Run Minimized" for this start, without changing the setting
    std::string logDir;      // where "zb2.log" is written; empty: the working directory
    // The JSON-lines events file for this start instead of the setting, which stays as it is.
    std::string eventsFile;
    // The attack history's file for this start instead of the setting.
    std::string historyFile;
};

class TZBMain : public QMainWindow, public MainWindowDesign {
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

    // Adds an entry (an address, a range) to the ignore list as an "Ok" in the options dialog
    // applies its list: through Apply, then saved. False when the list is full or holds it.
    bool AddIgnoreEntry(const std::string& entry);

    void LogMessage(std::string_view message) { watch.LogMessage(message); }
    bool DdeLinkWanted() const { return ::DdeLinkWanted(watch.tables); }
    PortWatch& Watch() { return watch; }
    TrayBehaviour& Tray() { return tray; }
    MainWindowView& View() { return view; }
    MainWindowCommands& Commands() { return commands; }
    const EventOutputs& Outputs() const { return eventOutputs; }
    bool Started() const { return started; }
    // "Run Minimized" from the settings or the command line.
    bool RunMinimized() const;
    void SetStayOnTop(bool onTop);
    // Runs a modal window with a stay-on-top main window made normal for the time it is up.
    void WithoutStayOnTop(const std::function<void()>& showModal);
    // The log file's path as opened; also what the Logs command opens.
    std::string LogPath() const;

  Q_SIGNALS:
    // The closing sequence has run; the program may end.
    void Closed();

  public:
    // The dialogs, created after the main window and kept until the end.
    TOptions* Options = nullptr;
    TAbout* About = nullptr;
    TDMsg* DMsg = nullptr;

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // What the design's components do when they are used.
    void BindDesignEvents();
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
    // The window's half of applying a confirmed options dialog; the watch opens the listeners.
    void ApplyOptionsResult();
    // Starts or stops the packet watcher as the stealthscans setting says.
    void ApplyStealthScanSetting();

    std::unique_ptr<SettingsStore> store;
    StartOptions startOptions;
    // Before the watch, which hands events to it until it is gone.
    EventOutputs eventOutputs;
    // The link exists between start-up and closing; the view sends through it.
    std::unique_ptr<TMircDDE> mircDde;
    // Before the watch, which shows through it until it is gone.
    MainWindowView view{*this, *this, mircDde};
    PortWatch watch;
    TrayBehaviour tray{*this};
    MainWindowCommands commands{*this};
    bool started = false;
    bool closed = false;
    bool anotherInstanceRuns = false;
    // Problems found while loading the settings, logged once the log file is open.
    std::vector<std::string> settingsWarnings;
    // A reload found the settings file unusable and nothing was saved since: the file does not
    // hold the configuration that runs.
    bool settingsFileRefused = false;
    // Capture was refused (and said so); tried again only after stealthscans was off.
    bool packetCaptureRefused = false;
    // Last, so it stops before the watch it posts to goes.
    std::unique_ptr<ProbeSource> packetWatcher;
};
