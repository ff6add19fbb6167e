// The main window: the owner of the port watch and of the objects the window is made of, and
// its start-up and closing sequences. It is built on its design (MainWindowDesign), whose
// components it holds under their design names and binds to what they do: the menu commands
// (MainWindowCommands), the tray behaviour (TrayBehaviour). The watch shows what it reports
// through the window's view (MainWindowView); the settings are loaded, saved and applied by
// MainWindowSettings.
#pragma once

#include "outputs/EventOutputs.h"
#include "app/MainWindowCommands.h"
#include "app/MainWindowDesign.h"
#include "app/MainWindowSettings.h"
#include "app/MainWindowView.h"
#include "app/TrayBehaviour.h"
#include "settings/SettingsStore.h"
#include "watch/PortWatch.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAbout;
class TDMsg;
class TOptions;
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

    // Opens "zb2.log" and the events file again under their names, which a log rotation has
    // given to new files.
    void ReopenLogFiles();

    // The objects the window is made of.
    PortWatch& Watch() { return watch; }
    TrayBehaviour& Tray() { return tray; }
    MainWindowView& View() { return view; }
    MainWindowCommands& Commands() { return commands; }
    MainWindowSettings& Settings() { return windowSettings; }
    const EventOutputs& Outputs() const { return eventOutputs; }
    EventOutputs& Outputs() { return eventOutputs; }
    // The chat-client link, between start-up and closing.
    TMircDDE* ChatLink() const { return mircDde.get(); }

    // What the window's objects ask of it.
    void LogMessage(std::string_view message) { watch.LogMessage(message); }
    // Lines for the log as soon as it is open: what the start changed on disk.
    void LogAtStart(std::vector<std::string> lines) { startNotes = std::move(lines); }
    bool DdeLinkWanted() const { return ::DdeLinkWanted(watch.tables); }
    bool Started() const { return started; }
    // The closing sequence has run or runs.
    bool IsClosed() const { return closed; }
    // "Run Minimized" from the settings or the command line.
    bool RunMinimized() const;
    void SetStayOnTop(bool onTop);
    // Runs a modal window with a stay-on-top main window made normal for the time it is up.
    void WithoutStayOnTop(const std::function<void()>& showModal);
    // The log file's path as opened; also what the Logs command opens.
    std::string LogPath() const;
    // The settings the event outputs follow: the stored ones, with the command line's events and
    // history files.
    AppSettings EventOutputSettings() const;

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
    // An events file that cannot be opened or written: on stderr and in the log.
    void ReportEventOutputProblem(const std::string& problem);
    // The ports and stealth detection as the metrics show them.
    EventOutputs::WatchFacts WatchFactsForMetrics() const;
    void ApplySavedPosition();

    MainWindowSettings windowSettings;
    StartOptions startOptions;
    std::vector<std::string> startNotes;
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
};
