#include "app/zbmu.h"

#include "app/LogWindow.h"
#include "app/MessageBoxes.h"
#include "app/aboutu.h"
#include "app/dmsgu.h"
#include "desktop/Artwork.h"
#include "desktop/OnlyOpenOnce.h"
#include "desktop/TrayIcon.h"
#include "mirc/MircDDE.h"
#include "platform/ApplicationErrors.h"
#include "platform/Launcher.h"
#include "settings/optionu.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>

#include <filesystem>
#include <iostream>

#ifndef ZEMBRIK_DOCS_DIR
#define ZEMBRIK_DOCS_DIR "docs"
#endif

namespace {

constexpr int designWidth = 530;
constexpr int designHeight = 196;
constexpr int helpTopicMain = 10;
const std::string helpFile = std::string(ZEMBRIK_DOCS_DIR) + "/help.html";

const char* const establishedEcho = "/echo -s Zembrik 2.0 DDE Link Established!";
const char* const terminatedEcho = "/echo -s Zembrik 2.0 DDE Link Terminated!";

QFrame* MakeBevel(QWidget* parent, int top) {
    auto* bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(-2, top, designWidth, 2);
    return bevel;
}

QLineEdit* MakeReadOnlyEdit(QWidget* parent, const QRect& bounds, const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setGeometry(bounds);
    // Hints are switched off in this window; the texts stay for assistive technology.
    edit->setAccessibleDescription(hint);
    return edit;
}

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
    Options = new TOptions(this, watch.tables, *store, watch.eventLog, helpFile);
    About = new TAbout(this);
    DMsg = new TDMsg(this);
}

TZBMain::~TZBMain() = default;

void TZBMain::BuildControls() {
    setWindowTitle("Zembrik 2.0a");
    applicationIcon = ApplicationIcon();
    blankicon = BlankIcon();
    setWindowIcon(applicationIcon);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setFont(QFont("MS Sans Serif", 8));

    auto* client = new QWidget(this);
    setCentralWidget(client);
    Bevel1 = MakeBevel(client, 1);
    Label1 = new QLabel("Nukes:", client);
    Label1->setGeometry(4, 17, 34, 13);
    NukeCount = MakeReadOnlyEdit(client, QRect(40, 9, 33, 21),
                                 "Shows the number of times you have been nuked.");
    LastNukeAddress =
        MakeReadOnlyEdit(client, QRect(80, 9, 329, 21), "Shows the address of the last attacker.");
    PortSniffer = new QCheckBox("Zembrik On", client);
    PortSniffer->setGeometry(412, 13, 97, 17);
    PortSniffer->setChecked(true);
    PortSniffer->setAccessibleDescription("Turns Zembrik ON of OFF");
    connect(PortSniffer, &QCheckBox::clicked, this, &TZBMain::PortSnifferClick);
    Bevel2 = MakeBevel(client, 36);
    LogWindow = new ::LogWindow(client);
    LogWindow->setGeometry(-1, 40, 529, 137);
    LogWindow->setAccessibleDescription("Displays status information");

    resize(designWidth, designHeight + menuBar()->sizeHint().height());

    // F1 opens the help whichever control has the focus.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, &TZBMain::HelponZembrik1Click);

    Init.setSingleShot(true);
    Init.setInterval(500);
    connect(&Init, &QTimer::timeout, this, &TZBMain::InitTimer);
    Init.start();
}

QAction* TZBMain::AddMenuItem(QMenu* menu, const QString& caption, void (TZBMain::*handler)()) {
    QAction* item = menu->addAction(caption);
    connect(item, &QAction::triggered, this, handler);
    return item;
}

void TZBMain::BuildMenus() {
    QMenu* File1 = menuBar()->addMenu("&File");
    AddMenuItem(File1, "&Options", &TZBMain::Options1Click);
    AddMenuItem(File1, "Clear &stats boxes", &TZBMain::Clearstatsboxes1Click);
    AddMenuItem(File1, "Clear &log window", &TZBMain::Clearlogwindow1Click);
    AddMenuItem(File1, "&Empty log file", &TZBMain::Emptylogfile1Click);
    File1->addSeparator();
    AddMenuItem(File1, "E&xit", &TZBMain::Exit1Click);

    QAction* Logs1 = menuBar()->addAction("&View Log File");
    connect(Logs1, &QAction::triggered, this, &TZBMain::Logs1Click);

    QMenu* Help1 = menuBar()->addMenu("&Help");
    AddMenuItem(Help1, "Help on Zembrik", &TZBMain::HelponZembrik1Click);
    AddMenuItem(Help1, "&Documentation", &TZBMain::Documentation1Click);
    AddMenuItem(Help1, "Read Me", &TZBMain::ReadMe1Click);
    AddMenuItem(Help1, "mIRC Script", &TZBMain::mIRCScript1Click);
    Help1->addSeparator();
    AddMenuItem(Help1, "&About", &TZBMain::About1Click);
}

void TZBMain::BuildTrayIcon() {
    TrayIconPopup = new QMenu(this);
    AddMenuItem(TrayIconPopup, "&Options", &TZBMain::Options1Click);
    AddMenuItem(TrayIconPopup, "Clear &stats boxes", &TZBMain::Clearstatsboxes1Click);
    AddMenuItem(TrayIconPopup, "Clear &log window", &TZBMain::Clearlogwindow1Click);
    AddMenuItem(TrayIconPopup, "&Restore", &TZBMain::RestoreFromTray);
    TrayIconPopup->addSeparator();
    AddMenuItem(TrayIconPopup, "E&xit", &TZBMain::Exit1Click);

    TrayIcon = new TTrayIcon(this);
    TrayIcon->SetIcon(applicationIcon);
    TrayIcon->SetToolTip("Zembrik 2.0");
    TrayIcon->PopupMenu = TrayIconPopup;
    TrayIcon->OnClick = [this](TTrayIcon*) { TrayIconClick(); };
    TrayIcon->OnDblClick = [this](TTrayIcon*) { TrayIconDblClick(); };
}

void TZBMain::BuildInstanceGuard() {
    OnlyOpenOnce1 = new TOnlyOpenOnce(this);
    OnlyOpenOnce1->UniqueString = "Xrr! Zmbq tii vqt izyjn czgddzy sielov ha rffh?";
    OnlyOpenOnce1->IsAppVisible = true;
    OnlyOpenOnce1->isMinimized = [this] { return applicationMinimized; };
    OnlyOpenOnce1->restore = [this] { RestoreFromTray(); };
    OnlyOpenOnce1->bringToFront = [this] {
        show();
        raise();
        activateWindow();
    };
}

// ---- Start-up and closing -------------------------------------------------------------------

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

// ---- Window states and the tray -------------------------------------------------------------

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

template <typename ShowModal>
void TZBMain::WithoutStayOnTop(ShowModal showModal) {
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
    watch.Alarm.stop();
    SetTrayImage(TrayImage::ApplicationIcon);
}

void TZBMain::MinimizeToTray() {
    if (!watch.tables.settings.usesystray) {
        return;
    }
    if (watch.Alarm.isActive()) {
        StopFlashing();
    }
    TrayIcon->SetActive(true);
    hide();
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
    if (settings.runminimized && started && x() < 0) {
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

// ---- Menu commands --------------------------------------------------------------------------

void TZBMain::Options1Click() {
    ShowOptions();
}

void TZBMain::ShowOptions() {
    // Minimised, there is no window for the dialog to hide behind.
    if (watch.tables.settings.stayontop && !applicationMinimized) {
        SetStayOnTop(false);
    }
    TakeWorkingCopy(watch.tables);
    if (Options->Execute() == TOptions::mrOk) {
        watch.OpenChangedPorts();
        ApplyOptionsResult();
    }
    if (watch.tables.settings.stayontop && !applicationMinimized) {
        SetStayOnTop(true);
    }
}

void TZBMain::ApplyOptionsResult() {
    AppSettings& settings = watch.tables.settings;
    if (!settings.changed) {
        return;
    }
    SetStayOnTop(settings.stayontop);
    TrayIcon->SetActive(settings.usesystray);
    if (!settings.usesystray && applicationMinimized) {
        // Hidden in the tray until now: the program is found minimised on the task bar.
        showMinimized();
    }
    watch.ApplyDefaultDisable();
    if (mircDde) {
        mircDde->SetDDEService(settings.defddeservicename);
    }
    settings.changed = false;
}

void TZBMain::Clearstatsboxes1Click() {
    watch.ClearStats();
}

void TZBMain::Clearlogwindow1Click() {
    LogWindow->Clear();
}

void TZBMain::Emptylogfile1Click() {
    bool erase = false;
    WithoutStayOnTop([&] {
        erase = AskWarningYesNo(this, "Are you sure you want to permanently erase the log file?");
    });
    if (erase) {
        watch.eventLog.Reset();
    }
}

void TZBMain::Exit1Click() {
    watch.CloseAllPorts();
    close();
}

void TZBMain::OpenNamedDocument(const std::string& name) {
    // Relative to the working directory as typed; the shipped documents are the fallback.
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(ZEMBRIK_DOCS_DIR) / name;
    platform::OpenDocument(fs::exists(name) || !fs::exists(shipped) ? name : shipped.string());
}

void TZBMain::Logs1Click() {
    OpenNamedDocument("zb2.log");
}

void TZBMain::HelponZembrik1Click() {
    platform::OpenHelpTopic(helpFile, helpTopicMain);
}

void TZBMain::Documentation1Click() {
    OpenNamedDocument("zb20.html");
}

void TZBMain::ReadMe1Click() {
    OpenNamedDocument("readme.txt");
}

void TZBMain::mIRCScript1Click() {
    OpenNamedDocument("zscript.txt");
}

void TZBMain::About1Click() {
    WithoutStayOnTop([this] { About->ShowModal(frameGeometry()); });
}

void TZBMain::PortSnifferClick() {
    watch.PortSnifferClick(PortSniffer->isChecked());
}

// ---- WatchView ------------------------------------------------------------------------------

void TZBMain::ShowAttackCount(int count) {
    NukeCount->setText(QString::number(count));
}

void TZBMain::ShowLastAttacker(const std::string& text) {
    LastNukeAddress->setText(QString::fromStdString(text));
}

void TZBMain::CopyLastAttackerToClipboard() {
    LastNukeAddress->selectAll();
    QApplication::clipboard()->setText(LastNukeAddress->text());
}

void TZBMain::ShowStatus(const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text));
}

void TZBMain::AddLogLine(const std::string& line) {
    LogWindow->AppendLine(QString::fromStdString(line));
}

void TZBMain::PlaySound(const std::string& file) {
    NukeSound.Play(file);
}

void TZBMain::SetTrayImage(TrayImage image) {
    TrayIcon->SetIcon(image == TrayImage::Blank ? blankicon : applicationIcon);
}

void TZBMain::Beep() {
    QApplication::beep();
}

void TZBMain::SendCommand(const std::string& command) {
    if (mircDde) {
        mircDde->SendCommand(command);
    }
}

void TZBMain::SetSwitchEnabled(bool enabled) {
    PortSniffer->setEnabled(enabled);
}

void TZBMain::ShowBreakItWarning(const std::string& text) {
    ShowWarningNo(this, QString::fromStdString(text));
}
