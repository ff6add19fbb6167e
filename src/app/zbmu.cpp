// The main window's construction and the binding of its design's components to what they do,
// the start-up sequence (FormCreate, InitTimer), the closing sequence (FormClose), the resize
// rule (FormResize) and stay-on-top.
#include "app/zbmu.h"

#include "app/LogWindow.h"
#include "app/aboutu.h"
#include "app/dmsgu.h"
#include "desktop/OnlyOpenOnce.h"
#include "desktop/TrayIcon.h"
#include "mirc/MircDDE.h"
#include "platform/ApplicationErrors.h"
#include "platform/ServiceNotify.h"
#include "settings/optionu.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>

#include <iostream>
#include <utility>

namespace {

const char* const establishedEcho = "/echo -s Zembrik 2.0 DDE Link Established!";
const char* const terminatedEcho = "/echo -s Zembrik 2.0 DDE Link Terminated!";

}  // namespace

TZBMain::TZBMain(std::unique_ptr<SettingsStore> settingsStore, StartOptions options)
    : windowSettings(*this, std::move(settingsStore)),
      startOptions(std::move(options)),
      eventOutputs([this](const std::string& problem) { ReportEventOutputProblem(problem); },
                   [this](const platform::Notification& notification) {
                       TrayIcon->ShowMessage(notification);
                   },
                   [this] { return WatchFactsForMetrics(); }),
      watch(view) {
    watch.SetEventSink(eventOutputs);
    BuildDesign(*this);
    BindDesignEvents();
    if (OnlyOpenOnce1->Loaded() == TOnlyOpenOnce::TCheckResult::AnotherInstanceRuns) {
        anotherInstanceRuns = true;
        Init.stop();
        return;
    }
    FormCreate();
    Options =
        new TOptions(this, windowSettings.Store(), watch.eventLog, MainWindowCommands::HelpFile());
    Options->sendTestAlert = [this](const AppSettings& settings) {
        eventOutputs.SendTestAlert(settings);
    };
    About = new TAbout(this);
    DMsg = new TDMsg(this);
}

TZBMain::~TZBMain() = default;

void TZBMain::BindDesignEvents() {
    // The tray's items do what the main menu's items of the same caption do.
    const std::pair<QAction*, void (MainWindowCommands::*)()> menuItems[] = {
        {Options1, &MainWindowCommands::Options1Click},
        {Clearstatsboxes1, &MainWindowCommands::Clearstatsboxes1Click},
        {Clearlogwindow1, &MainWindowCommands::Clearlogwindow1Click},
        {Emptylogfile1, &MainWindowCommands::Emptylogfile1Click},
        {History1, &MainWindowCommands::History1Click},
        {Exit1, &MainWindowCommands::Exit1Click},
        {Logs1, &MainWindowCommands::Logs1Click},
        {HelponZembrik1, &MainWindowCommands::HelponZembrik1Click},
        {Documentation1, &MainWindowCommands::Documentation1Click},
        {ReadMe1, &MainWindowCommands::ReadMe1Click},
        {mIRCScript1, &MainWindowCommands::mIRCScript1Click},
        {About1, &MainWindowCommands::About1Click},
        {Options2, &MainWindowCommands::Options1Click},
        {Clearstatsboxes2, &MainWindowCommands::Clearstatsboxes1Click},
        {Clearlogwindow2, &MainWindowCommands::Clearlogwindow1Click},
        {History2, &MainWindowCommands::History1Click},
        {Exit2, &MainWindowCommands::Exit1Click},
    };
    for (const auto& [item, handler] : menuItems) {
        connect(item, &QAction::triggered, this, [this, handler] { (commands.*handler)(); });
    }
    connect(Restore1, &QAction::triggered, this, [this] { tray.RestoreFromTray(); });
    connect(HelpKey, &QShortcut::activated, this, [this] { commands.HelponZembrik1Click(); });
    connect(PortSniffer, &QCheckBox::clicked, this, [this] { commands.PortSnifferClick(); });
    connect(&Init, &QTimer::timeout, this, &TZBMain::InitTimer);
    TrayIcon->OnClick = [this](TTrayIcon*) { tray.TrayIconClick(); };
    TrayIcon->OnDblClick = [this](TTrayIcon*) { tray.TrayIconDblClick(); };
    OnlyOpenOnce1->isMinimized = [this] { return tray.ApplicationMinimized(); };
    OnlyOpenOnce1->restore = [this] { tray.RestoreFromTray(); };
    OnlyOpenOnce1->bringToFront = [this] {
        show();
        raise();
        activateWindow();
    };
}

void TZBMain::FormCreate() {
    started = false;
    LogWindow->Clear();
    view.ShowAttackCountNow(0);
    watch.Reset();
    view.ShowStatusNow("One moment please...");
    watch.Listeners().CreateLookupServer();
    windowSettings.LoadAllSettings();
    const AppSettings& settings = watch.tables.settings;
    if (settings.savewindowpos) {
        ApplySavedPosition();
    }
    if (settings.stayontop && !RunMinimized()) {
        SetStayOnTop(true);
    }
    // No start-up show state exists to ask for here: only the setting or the command line
    // start minimised.
    if (RunMinimized()) {
        tray.MinimizeApplication();
        tray.InstallRestoreHandler();
    }
    watch.Listeners().CreateSlotServers();
}

void TZBMain::InitTimer() {
    Init.stop();
    const AppSettings& settings = watch.tables.settings;
    mircDde = std::make_unique<TMircDDE>(settings.defddeservicename);
    mircDde->SetProblemReport(
        [this](const std::string& problem) { ReportEventOutputProblem(problem); });
    watch.eventLog.Open(LogPath());
    for (const std::string& note : startNotes) {
        LogMessage(note);
    }
    windowSettings.LogLoadWarnings();
    const bool trayAvailable = TTrayIcon::systemTrayAvailable();
    if (settings.usesystray && !trayAvailable) {
        tray.ReportMissingTray();
    }
    // As after the options dialog: with the tray in use its icon shows from the start, and
    // with it whether ports are watched.
    TrayIcon->SetActive(settings.usesystray && trayAvailable);
    eventOutputs.Start(EventOutputSettings());
    watch.AnnounceEvent("Zembrik 2.0 started.", {.kind = EventKind::Start});
    if (RunMinimized()) {
        move(-2000, y());
    }
    if (!settings.defddeservicename.empty() && DdeLinkWanted()) {
        mircDde->SendCommand(establishedEcho);
    }
    view.ShowStatusNow("Starting listening ports...");
    watch.Listeners().OpenAllPorts();
    watch.StealthScans().Apply(settings.stealthscans);
    view.ShowStatusNow("Ready.");
    if (settings.stayontop && !RunMinimized()) {
        SetStayOnTop(true);
    }
    if (RunMinimized()) {
        tray.MinimizeApplication();
    }
    if (!RunMinimized()) {
        show();
        raise();
        activateWindow();
    } else if (!settings.usesystray || !trayAvailable) {
        tray.MinimizeApplication();
        setAttribute(Qt::WA_ShowWithoutActivating);
        showMinimized();
    }
    if (settings.savewindowpos) {
        ApplySavedPosition();
    }
    started = true;
    // Ready means listening, and the service manager (or whoever waits for it) may read the log
    // at once: the start-up lines must be in the file by then, not still with its writer.
    watch.eventLog.Flush();
    platform::NotifyServiceReady();
}

std::string TZBMain::LogPath() const {
    return startOptions.logDir.empty() ? defaultLogFileName
                                       : startOptions.logDir + "/" + defaultLogFileName;
}

bool TZBMain::RunMinimized() const {
    return watch.tables.settings.runminimized || startOptions.minimized;
}

void TZBMain::ApplySavedPosition() {
    const AppSettings& settings = watch.tables.settings;
    // A position that was never saved holds zeros; a window of no size would be unusable.
    if (settings.width > 0 && settings.height > 0) {
        resize(settings.width, settings.height);
    }
    move(settings.left, settings.top);
}

void TZBMain::closeEvent(QCloseEvent* event) {
    if (!closed) {
        closed = true;
        Init.stop();
        OnlyOpenOnce1->Stopping();
        FormClose();
        platform::SetTerminating(true);
        platform::NotifyServiceStopping();
        Q_EMIT Closed();
    }
    event->accept();
}

void TZBMain::FormClose() {
    AppSettings& settings = watch.tables.settings;
    // Closed within the first 500 ms, before InitTimer: no link and no open log file yet.
    if (mircDde && !settings.defddeservicename.empty() && DdeLinkWanted()) {
        mircDde->SendCommand(terminatedEcho);
    }
    SetStayOnTop(false);
    if (settings.savewindowpos) {
        settings.height = height();
        settings.width = width();
        settings.top = y();
        settings.left = x();
    }
    windowSettings.SaveGeneralSettings();
    // Before the ports shut: the attacks still waiting for a name arrived while they were open.
    watch.ReportWaitingAttacks();
    watch.Listeners().CloseAllPorts();
    watch.StealthScans().Apply(false);
    watch.AnnounceEvent("Zembrik 2.0 stopped.", {.kind = EventKind::Stop});
    watch.StopEvents();
    mircDde.reset();
}

void TZBMain::ReopenLogFiles() {
    watch.ReopenEventFiles();
}

AppSettings TZBMain::EventOutputSettings() const {
    AppSettings settings = watch.tables.settings;
    if (!startOptions.eventsFile.empty()) {
        settings.eventsfile = startOptions.eventsFile;
    }
    if (!startOptions.historyFile.empty()) {
        settings.historyfile = startOptions.historyFile;
    }
    return settings;
}

EventOutputs::WatchFacts TZBMain::WatchFactsForMetrics() const {
    EventOutputs::WatchFacts facts{.stealthDetection = watch.StealthScans().Running()};
    for (const PortSlot& slot : watch.tables.slots) {
        if (slot.configuration.IsAssigned()) {
            ++facts.portsWatched;
            facts.portsOpen += slot.active && !slot.disabled ? 1 : 0;
        }
    }
    return facts;
}

void TZBMain::ReportEventOutputProblem(const std::string& problem) {
    std::cerr << "zembrik: " << problem << '\n';
    LogMessage(problem);
}

void TZBMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TZBMain::FormResize() {
    // The client area of the design includes the status bar but not the menu.
    const int W = width();
    const int H = height() - menuBar()->height();
    const int statusHeight = statusBar()->height();
    LogWindow->resize(W - 2, H - 3 * statusHeight - 5);
    PortSniffer->move(W - 120, PortSniffer->y());
    LastNukeAddress->resize(PortSniffer->x() - PortSniffer->width(), LastNukeAddress->height());
    Bevel1->resize(W, Bevel1->height());
    Bevel2->resize(W, Bevel2->height());
}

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

void TZBMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        tray.WindowStateChanged();
    }
}

bool TZBMain::event(QEvent* event) {
    // Menus show their items' status tips in the status bar while the pointer moves over them,
    // which would blank the status text; it stays until the program sets another.
    if (event->type() == QEvent::StatusTip) {
        return true;
    }
    return QMainWindow::event(event);
}
