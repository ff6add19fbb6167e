// zembrik-instanceprobe: runs the single-instance guard as the program would, without the rest
// of the program, and reports on stdout, one line per event:
//   "first" or "another instance runs"   the start-up check's answer
//   "asked"                              a second start asked this instance to come forward
//   "restored", "brought to front"       what the guard then did
// Options: --name TEXT (the guard's unique string; default: the title), --title TEXT (the
// application title), --hidden (IsAppVisible off), --minimized (start as if minimised).
// A second instance exits with code 0 at once; the first runs until it is ended, at most for
// a minute so a forgotten probe cannot linger.
#include "desktop/OnlyOpenOnce.h"
#include "platform/Display.h"

#include <QGuiApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    platform::UseOffscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName("Instance probe");

    TOnlyOpenOnce guard;
    guard.IsAppVisible = true;
    bool minimized = false;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--name" && hasValue) {
            guard.UniqueString = arguments[++i].toStdString();
        } else if (argument == "--title" && hasValue) {
            QGuiApplication::setApplicationDisplayName(arguments[++i]);
        } else if (argument == "--hidden") {
            guard.IsAppVisible = false;
        } else if (argument == "--minimized") {
            minimized = true;
        } else {
            std::fprintf(stderr, "zembrik-instanceprobe: unknown argument %s\n",
                         qPrintable(argument));
            return 2;
        }
    }
    guard.isMinimized = [&] {
        Say("asked");
        return minimized;
    };
    guard.restore = [&] {
        minimized = false;
        Say("restored");
    };
    guard.bringToFront = [] { Say("brought to front"); };

    if (guard.Loaded() == TOnlyOpenOnce::TCheckResult::AnotherInstanceRuns) {
        Say("another instance runs");
        return 0;
    }
    Say("first");
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
