#include "app/Program.h"

#include "app/zbmu.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

int RunZembrik(QApplication& app) {
    QApplication::setApplicationName("zembrik");
    QApplication::setApplicationDisplayName("Zembrik 2.0a");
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
