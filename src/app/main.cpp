// Zembrik: a desktop intrusion alarm that treats every connection to a watched port as an attack.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "platform/Display.h"

#include <QApplication>

#include <sys/resource.h>

#include <clocale>
#include <iostream>

namespace {

// Every connection the watch holds is a descriptor, and the usual soft limit is far below what
// the hard limit allows; nothing in the program waits with select(), which needs the low one.
// A refusal leaves the limit as it was, which the socket layer copes with too.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Qt's own event loop rather than GLib's: under a flood of connections GLib's loop wakes itself
// (a write to its event descriptor) for every message posted and every socket watch changed,
// about ten system calls per connection, where Qt's own wakes once per turn; the program then
// takes more connections per second of its thread. Nothing of the program needs GLib's loop:
// the tray icon and notifications speak D-Bus through Qt, and the sound player watches its
// pipeline with a timer instead. A user who sets QT_NO_GLIB (even to nothing) decides. True
// when the choice was made here: it is then taken back from the environment once the application
// object has its loop, so that programs opened from Zembrik (an editor for the log) run as usual.
bool PreferQtsOwnEventLoop() {
    if (qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        return false;
    }
    qputenv("QT_NO_GLIB", "1");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // dates and times in the log follow the user's LC_TIME
    const CommandLine commandLine = ParseCommandLine(ArgumentList(argc, argv));
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
        case CommandLine::Action::ShowVersion:
            std::cout << commandLine.text;
            return 0;
        case CommandLine::Action::Refuse:
            std::cerr << commandLine.text << '\n';
            return 2;
        case CommandLine::Action::ShowHistory: {
            // Qt's database drivers are plugins, found through the application object.
            QCoreApplication app(argc, argv);
            return PrintZembrikHistory(commandLine);
        }
        case CommandLine::Action::Run:
            break;
    }
    RaiseDescriptorLimit();
    const bool ownEventLoopChosen = PreferQtsOwnEventLoop();
    if (commandLine.headless) {
        platform::UseOffscreen();
    } else {
        platform::UseOffscreenWithoutDisplay();
    }
    QApplication app(argc, argv);
    if (ownEventLoopChosen) {
        qunsetenv("QT_NO_GLIB");
    }
    return RunZembrik(app, commandLine);
}
