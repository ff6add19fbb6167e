// The main window's menu commands and the documents and help they open.
#include "app/MainWindowCommands.h"

#include "app/LogWindow.h"
#include "app/MessageBoxes.h"
#include "app/aboutu.h"
#include "app/zbmu.h"
#include "historyview/HistoryWindow.h"
#include "platform/Launcher.h"

#include <QCheckBox>

#include <filesystem>

namespace {

constexpr int helpTopicMain = 10;

// Installed beside the program, or in the source tree when run from the build directory.
std::string DocumentsDirectory() {
    return platform::DocumentsDirectory(ZEMBRIK_INSTALLED_DOCS_DIR, ZEMBRIK_SOURCE_DOCS_DIR);
}

}  // namespace

std::string MainWindowCommands::HelpFile() {
    return DocumentsDirectory() + "/help.html";
}

void MainWindowCommands::Options1Click() {
    window.Settings().ShowOptions();
}

void MainWindowCommands::History1Click() {
    if (history == nullptr) {
        history = new HistoryWindow(
            window.Outputs().HistoryFile(),
            [this](const std::string& entry) { return window.Settings().AddIgnoreEntry(entry); },
            &window);
        history->OnUnignore([this](const std::string& entry) {
            return window.Settings().RemoveIgnoreEntry(entry);
        });
    }
    history->show();
    history->raise();
    history->activateWindow();
}

void MainWindowCommands::Clearstatsboxes1Click() {
    window.Watch().ClearStats();
}

void MainWindowCommands::Clearlogwindow1Click() {
    window.LogWindow->Clear();
}

void MainWindowCommands::Emptylogfile1Click() {
    bool erase = false;
    window.WithoutStayOnTop([&] {
        erase =
            AskWarningYesNo(&window, "Are you sure you want to permanently erase the log file?");
    });
    if (erase) {
        window.Watch().eventLog.Reset();
    }
}

void MainWindowCommands::Exit1Click() {
    window.Watch().Listeners().CloseAllPorts();
    window.close();
}

void MainWindowCommands::OpenNamedDocument(const std::string& name) {
    // Relative to the working directory as typed; the shipped documents are the fallback.
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(DocumentsDirectory()) / name;
    platform::OpenDocument(fs::exists(name) || !fs::exists(shipped) ? name : shipped.string());
}

void MainWindowCommands::Logs1Click() {
    // Unlike the other documents, a log that cannot be shown is said: the user asked to see
    // what happened, and a click that does nothing looks like a hang.
    const std::string path = window.LogPath();
    platform::OpenDocument(path, &window, [this, path](const std::string& why) {
        window.LogMessage("The log file " + path + " could not be shown: " + why +
                          "; open it with any text editor.");
    });
}

void MainWindowCommands::HelponZembrik1Click() {
    platform::OpenHelpTopic(HelpFile(), helpTopicMain);
}

void MainWindowCommands::Documentation1Click() {
    OpenNamedDocument("zb20.html");
}

void MainWindowCommands::ReadMe1Click() {
    OpenNamedDocument("readme.txt");
}

void MainWindowCommands::mIRCScript1Click() {
    OpenNamedDocument("zscript.txt");
}

void MainWindowCommands::About1Click() {
    window.WithoutStayOnTop([this] { window.About->ShowModal(window.frameGeometry()); });
}

void MainWindowCommands::PortSnifferClick() {
    window.Watch().Listeners().PortSnifferClick(window.PortSniffer->isChecked());
}
