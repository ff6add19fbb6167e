// The main window's construction, start-up sequence (FormCreate, InitTimer) and closing
// sequence (FormClose); its design, window states, commands and view live beside it.
#include "app/zbmu.h"

#include "app/LogWindow.h"
#include "app/aboutu.h"
#include "app/dmsgu.h"
#include "desktop/OnlyOpenOnce.h"
#include "mirc/MircDDE.h"
#include "platform/ApplicationErrors.h"
#include "sensors/PacketWatcher.h"
#include "settings/optionu.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>

#include <iostream>

namespace {

const char* const establishedEcho = "/echo -s Zembrik 2.0 DDE Link Established!";
const char* const terminatedEcho = "/echo -s Zembrik 2.0 DDE Link Terminated!";

}  // namespace

TZBMain::TZBMain(std::unique_ptr<SettingsStore> settingsStore)
    : store(std::move(settingsStore)), watch(*this) {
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
    Options = new TOptions(this, watch.tables, *store, watch.eventLog, HelpFile());
    About = new TAbout(this);
    DMsg = new TDMsg(this);
}

TZBMain::~TZBMain() = default;

void TZBMain::FormCreate() {
    started = false;
    LogWindow->Clear();
    NukeCount->setText("0");
    watch.attackCount = 0;
    watch.blankShown = false;
    watch.scanLockout = false;
    watch.switchClicks = 0;
    statusBar()->showMessage("One moment please...");
    watch.CreateLookupServer();
    watch.lookupSeconds = 0;
    LoadAllSettings();
    const AppSettings& settings = watch.tables.settings;
    if (settings.savewindowpos) {
        ApplySavedPosition();
    }
    if (settings.stayontop && !settings.runminimized) {
        SetStayOnTop(true);
    }
    // No start-up show state exists to ask for here: only the setting starts minimised.
    if (settings.runminimized) {
        MinimizeApplication();
        restoreHandlerInstalled = true;
    }
    watch.CreateSlotServers();
}

void TZBMain::LoadAllSettings() {
    try {
        bool firstRun = store->LoadSettings(watch.tables.settings, watch.tables.ignoreList);
        store->LoadPortList(watch.tables.slots, watch.tables.settings, firstRun);
    } catch (const std::exception& e) {
        // A failed load ends at the failing value: what was read stays, the rest keeps its
        // defaults, and the program still comes up usable.
        settingsWarnings.push_back(std::string("Settings could not be loaded: ") + e.what());
    }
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
    watch.eventLog.Open("zb2.log");
    for (const std::string& warning : settingsWarnings) {
        LogMessage(warning);
    }
    settingsWarnings.clear();
    if (settings.runminimized) {
        move(-2000, y());
    }
    if (!settings.defddeservicename.empty() && DdeLinkWanted()) {
        mircDde->SendCommand(establishedEcho);
    }
    statusBar()->showMessage("Starting listening ports...");
    watch.OpenAllPorts();
    ApplyStealthScanSetting();
    statusBar()->showMessage("Ready.");
    if (settings.stayontop && !settings.runminimized) {
        SetStayOnTop(true);
    }
    if (settings.runminimized) {
        MinimizeApplication();
    }
    if (!settings.runminimized) {
        show();
        raise();
        activateWindow();
    } else if (!settings.usesystray) {
        MinimizeApplication();
        setAttribute(Qt::WA_ShowWithoutActivating);
        showMinimized();
    }
    if (settings.savewindowpos) {
        ApplySavedPosition();
    }
    started = true;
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
    watch.CloseAllPorts();
    packetWatcher.reset();
    watch.eventLog.Close();
    mircDde.reset();
}

void TZBMain::SaveGeneralSettings() {
    try {
        store->SaveSettings(watch.tables.settings, watch.tables.ignoreList);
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
