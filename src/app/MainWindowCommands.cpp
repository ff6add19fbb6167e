// The main window's menu commands, the Options command with applying the dialog's result, and
// the documents and help it opens.
#include "app/zbmu.h"

#include "app/LogWindow.h"
#include "app/MessageBoxes.h"
#include "app/aboutu.h"
#include "desktop/TrayIcon.h"
#include "historyview/HistoryWindow.h"
#include "mirc/MircDDE.h"
#include "platform/Launcher.h"
#include "settings/optionu.h"

#include <QCheckBox>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

constexpr int helpTopicMain = 10;

// Installed beside the program, or in the source tree when run from the build directory.
std::string DocumentsDirectory() {
    return platform::DocumentsDirectory(ZEMBRIK_INSTALLED_DOCS_DIR, ZEMBRIK_SOURCE_DOCS_DIR);
}

}  // namespace

std::string TZBMain::HelpFile() {
    return DocumentsDirectory() + "/help.html";
}

void TZBMain::Options1Click() {
    ShowOptions();
}

void TZBMain::ShowOptions() {
    // Minimised, there is no window for the dialog to hide behind.
    if (watch.tables.settings.stayontop && !applicationMinimized) {
        SetStayOnTop(false);
    }
    if (Options->Execute(RunningConfiguration(watch.tables)) == TOptions::mrOk) {
        settingsFileRefused = false;  // the dialog saved the whole configuration
        Apply(Options->Working());
    }
    if (watch.tables.settings.stayontop && !applicationMinimized) {
        SetStayOnTop(true);
    }
}

void TZBMain::History1Click() {
    if (History == nullptr) {
        History = new HistoryWindow(
            eventOutputs.HistoryFile(),
            [this](const std::string& entry) { return AddIgnoreEntry(entry); }, this);
    }
    History->show();
    History->raise();
    History->activateWindow();
}

bool TZBMain::AddIgnoreEntry(const std::string& entry) {
    Configuration next = RunningConfiguration(watch.tables);
    IgnoreList& list = next.ignoreList;
    const auto end = std::find(list.begin(), list.end(), std::string());
    if (end == list.end() || std::find(list.begin(), end, entry) != end) {
        return false;
    }
    *end = entry;
    // Taken as a confirmed options dialog is: applied, then saved.
    Apply(std::move(next));
    SaveGeneralSettings();
    return true;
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
    watch.Listeners().CloseAllPorts();
    close();
}

void TZBMain::OpenNamedDocument(const std::string& name) {
    // Relative to the working directory as typed; the shipped documents are the fallback.
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(DocumentsDirectory()) / name;
    platform::OpenDocument(fs::exists(name) || !fs::exists(shipped) ? name : shipped.string());
}

void TZBMain::Logs1Click() {
    OpenNamedDocument(LogPath());
}

void TZBMain::HelponZembrik1Click() {
    platform::OpenHelpTopic(HelpFile(), helpTopicMain);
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
    watch.Listeners().PortSnifferClick(PortSniffer->isChecked());
}
