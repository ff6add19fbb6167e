#include "app/Program.h"

#include "app/zbmu.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

void NameApplication() {
    // No display name: X11 would append it to the caption of every window but the main one,
    // turning "Warning" into "Warning — Zembrik 2.0a".
    QApplication::setApplicationName("zembrik");
}

int RunZembrik(QApplication& app) {
    NameApplication();
    // The main window ends the program itself, also while it is hidden in the tray.
    app.setQuitOnLastWindowClosed(false);

    TZBMain ZBMain(std::make_unique<SettingsStore>());
    if (ZBMain.AnotherInstanceRuns()) {
        return 0;
    }
    QObject::connect(&ZBMain, &TZBMain::Closed, &app, &QCoreApplication::quit);
    // A logout, Ctrl+C or a service stop closes the window as its close box does.
    platform::CloseOnTerminationSignals([&ZBMain] { ZBMain.close(); });
    return app.exec();
}
