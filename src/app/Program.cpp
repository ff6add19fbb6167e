#include "app/Program.h"

#include "app/CommandLine.h"
#include "app/LogDirectory.h"
#include "app/StateFile.h"
#include "app/TurnProbe.h"
#include "app/zbmu.h"
#include "history/HistoryLocation.h"
#include "platform/ServiceNotify.h"
#include "platform/StateDirectory.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QDir>

#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A file named on the command line is taken relative to where the program was started.
std::string AbsolutePath(const std::string& path) {
    return path.empty()
               ? path
               : QDir::current().absoluteFilePath(QString::fromStdString(path)).toStdString();
}

std::unique_ptr<SettingsStore> OpenSettings(const CommandLine& commandLine) {
    const std::string path = commandLine.configFile.empty() ? platform::DefaultRegistryPath()
                                                            : AbsolutePath(commandLine.configFile);
    return commandLine.configReadOnly ? std::make_unique<SettingsStore>(path, StateFilePath())
                                      : std::make_unique<SettingsStore>(path);
}

// A directory that cannot be made is left to the log file's own report when it fails to open.
void PrepareLogDirectory(const LogDirectory& logDir) {
    QDir().mkpath(QString::fromStdString(logDir.path));
    if (logDir.inStateDirectory) {
        std::cerr << "zembrik: writing the log to " << logDir.path << "/zb2.log\n";
    }
}

// The desktop program's records in its state directory (the log and the history where they
// go by default, the window's state) are the user's alone; a service manager makes and guards
// a service's directory itself. Returns what had been open to others, for the log.
std::vector<std::string> KeepRecordsPrivate() {
    if (!platform::ServiceDirectory("STATE_DIRECTORY").empty()) {
        return {};
    }
    return platform::KeepPrivate(UserStateDirectory(),
                                 {"zb2.log", "history.sqlite", "history.sqlite-journal",
                                  "history.sqlite-wal", "history.sqlite-shm", "state"});
}

}  // namespace

void NameApplication() {
    // No display name: X11 would append it to the caption of every window but the main one,
    // turning "Warning" into "Warning — Zembrik 2.0a".
    QApplication::setApplicationName("zembrik");
    // Wayland finds the launcher's entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName("org.zembrik.Zembrik");
}

int PrintZembrikHistory(const CommandLine& commandLine) {
    HistoryRequest request = commandLine.history;
    if (commandLine.historyFile.empty()) {
        // Read without writing, so the settings of a running instance stay untouched; without
        // a readable settings file the history is where it is by default.
        std::string whyNot;
        const std::optional<Configuration> configuration =
            OpenSettings(commandLine)->ReadConfiguration(whyNot);
        request.path = HistoryPath(configuration ? configuration->settings.historyfile : "");
    } else {
        request.path = AbsolutePath(commandLine.historyFile);
    }
    return PrintHistory(request, std::cout, std::cerr);
}

int RunZembrik(QApplication& app, const CommandLine& commandLine) {
    NameApplication();
    // The main window ends the program itself, also while it is hidden in the tray.
    app.setQuitOnLastWindowClosed(false);

    const LogDirectory logDir = ChooseLogDirectory(commandLine.logDir);
    TZBMain ZBMain(OpenSettings(commandLine),
                   {commandLine.minimized, logDir.path, AbsolutePath(commandLine.eventsFile),
                    AbsolutePath(commandLine.historyFile)});
    if (ZBMain.AnotherInstanceRuns()) {
        // Started by the user's service manager while the launcher's or the session's instance
        // runs: that one watches, so the unit's start has succeeded rather than failed.
        platform::NotifyServiceHandedOver();
        return 0;
    }
    // Only the first instance writes a log, so only it makes the directory.
    ZBMain.LogAtStart(KeepRecordsPrivate());
    PrepareLogDirectory(logDir);
    QObject::connect(&ZBMain, &TZBMain::Closed, &app, &QCoreApplication::quit);
    // A logout, Ctrl+C or a service stop closes the window as its close box does.
    platform::CloseOnTerminationSignals([&ZBMain] { ZBMain.close(); });
    // A service has no options dialog: `systemctl reload` asks for the settings file instead.
    // logrotate's reload comes the same way, so the log files are opened again first.
    platform::ReloadOnUserSignal([&ZBMain] {
        ZBMain.ReopenLogFiles();
        ZBMain.Settings().ReloadSettings();
    });
    const std::unique_ptr<TurnProbe> turnProbe = TurnProbe::StartIfAsked();
    return app.exec();
}
