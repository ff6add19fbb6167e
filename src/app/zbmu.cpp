// The main window's construction, start-up sequence (FormCreate, InitTimer) and closing
// sequence (FormClose); its design, window states, commands and view live beside it.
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
#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <iostream>

namespace {

const char* const establishedEcho = "/echo -s Zembrik 2.0 DDE Link Established!";
const char* const terminatedEcho = "/echo -s Zembrik 2.0 DDE Link Terminated!";

}  // namespace

TZBMain::TZBMain(std::unique_ptr<SettingsStore> settingsStore, StartOptions options)
    : store(std::move(settingsStore)),
      startOptions(std::move(options)),
      eventOutputs([this](const std::string& problem) { ReportEventOutputProblem(problem); },
                   [this](const platform::Notification& notification) {
                       TrayIcon->ShowMessage(notification);
                   },
                   [this] { return WatchFactsForMetrics(); }),
      attackCountText([this] { return NukeCount->text(); },
                      [this](const QString& text) { NukeCount->setText(text); }),
      lastAttackerText([this] { return LastNukeAddress->text(); },
                       [this](const QString& text) {
                           LastNukeAddress->setText(text);
                           if (lastAttackerCopied) {
                               LastNukeAddress->selectAll();
                           }
                       }),
      statusText([this] { return statusBar()->currentMessage(); },
                 [this](const QString& text) { statusBar()->showMessage(text); }),
      watch(*this) {
    watch.SetEventSink(eventOutputs.Sink());
    BuildControls();
    BuildMenus();
    BuildTrayIcon();
    BuildInstanceGuard();
    if (OnlyOpenOnce1->Loaded() == TOnlyOpenOnce::TCheckResult::AnotherInstanceRuns) {
        anotherInstanceRuns = true;
        Init.stop();
        return;
    }
    FormCreate();
    Options = new TOptions(this, *store, watch.eventLog, HelpFile());
    Options->sendTestAlert = [this](const AppSettings& settings) {
        eventOutputs.SendTestAlert(settings);
    };
    About = new TAbout(this);
    DMsg = new TDMsg(this);
}

TZBMain::~TZBMain() = default;

void TZBMain::FormCreate() {
    started = false;
    LogWindow->Clear();
    attackCountText.SetNow("0");
    watch.Reset();
    statusText.SetNow("One moment please...");
    watch.Listeners().CreateLookupServer();
    LoadAllSettings();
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
        MinimizeApplication();
        restoreHandlerInstalled = true;
    }
    watch.Listeners().CreateSlotServers();
}

void TZBMain::LoadAllSettings() {
    Configuration loaded;
    try {
        bool firstRun = store->LoadSettings(loaded.settings, loaded.ignoreList);
        store->LoadPortList(loaded.slots, loaded.settings, firstRun);
    } catch (const std::exception& e) {
        // A failed load ends at the failing value: what was read stays, the rest keeps its
        // defaults, and the program still comes up usable.
        settingsWarnings.push_back(std::string("Settings could not be loaded: ") + e.what());
    }
    InstallConfiguration(watch.tables, loaded);
    for (std::string& warning : store->TakeWarnings()) {
        settingsWarnings.push_back(std::move(warning));
    }
    for (const std::string& warning : settingsWarnings) {
        std::cerr << "zembrik: " << warning << '\n';
    }
}

void TZBMain::InitTimer() {
    Init.stop();
    const AppSettings& settings = watch.tables.settings;
    mircDde = std::make_unique<TMircDDE>(settings.defddeservicename);
    mircDde->SetProblemReport(
        [this](const std::string& problem) { ReportEventOutputProblem(problem); });
    watch.eventLog.Open(LogPath());
    for (const std::string& warning : settingsWarnings) {
        LogMessage(warning);
    }
    settingsWarnings.clear();
    const bool trayAvailable = TTrayIcon::systemTrayAvailable();
    if (settings.usesystray && !trayAvailable) {
        ReportMissingTray();
    }
    eventOutputs.Start(EventOutputSettings());
    watch.AnnounceEvent("Zembrik 2.0 started.", {.kind = EventKind::Start});
    if (RunMinimized()) {
        move(-2000, y());
    }
    if (!settings.defddeservicename.empty() && DdeLinkWanted()) {
        mircDde->SendCommand(establishedEcho);
    }
    statusText.SetNow("Starting listening ports...");
    watch.Listeners().OpenAllPorts();
    watch.StealthScans().Apply(settings.stealthscans);
    statusText.SetNow("Ready.");
    if (settings.stayontop && !RunMinimized()) {
        SetStayOnTop(true);
    }
    if (RunMinimized()) {
        MinimizeApplication();
    }
    if (!RunMinimized()) {
        show();
        raise();
        activateWindow();
    } else if (!settings.usesystray || !trayAvailable) {
        MinimizeApplication();
        setAttribute(Qt::WA_ShowWithoutActivating);
        showMinimized();
    }
    if (settings.savewindowpos) {
        ApplySavedPosition();
    }
    started = true;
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
    SaveGeneralSettings();
    // Before the ports shut: the attacks still waiting for a name arrived while they were open.
    watch.ReportWaitingAttacks();
    watch.Listeners().CloseAllPorts();
    watch.StealthScans().Apply(false);
    watch.AnnounceEvent("Zembrik 2.0 stopped.", {.kind = EventKind::Stop});
    eventOutputs.Stop();
    watch.eventLog.Close();
    mircDde.reset();
}

void TZBMain::ReopenLogFiles() {
    watch.eventLog.Reopen();
    eventOutputs.ReopenFiles();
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
        if (slot.IsAssigned()) {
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

void TZBMain::SaveGeneralSettings() {
    try {
        if (settingsFileRefused) {
            // Only the whole configuration replaces a file that does not hold it: the general
            // settings alone would leave the next start without the ports that ran.
            store->SaveConfiguration(RunningConfiguration(watch.tables));
        } else {
            store->SaveSettings(watch.tables.settings, watch.tables.ignoreList);
        }
    } catch (const std::exception& e) {
        const std::string message = std::string("Settings could not be saved: ") + e.what();
        std::cerr << "zembrik: " << message << '\n';
        LogMessage(message);
    }
    for (const std::string& warning : store->TakeWarnings()) {
        std::cerr << "zembrik: " << warning << '\n';
        LogMessage(warning);
    }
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
