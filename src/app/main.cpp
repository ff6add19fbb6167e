// Zembrik: a desktop intrusion alarm that treats every connection to a watched port as an attack.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "net/PrivilegedBind.h"
#include "platform/Display.h"
#include "sensors/CaptureHelperPath.h"
#include "sensors/HelperBind.h"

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

// A normal user may not bind the ports below 1024 that the first run watches; the capture
// helper binds them for a member of its group.
void BindLowPortsThroughHelper() {
    SetPrivilegedBinder(
        [helper = CaptureHelperPath()](int type, const sockaddr* address, socklen_t length) {
            return BindThroughHelper(helper, type, address, length);
        });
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
    BindLowPortsThroughHelper();
    if (commandLine.headless) {
        platform::UseOffscreen();
    } else {
        platform::UseOffscreenWithoutDisplay();
    }
    QApplication app(argc, argv);
    return RunZembrik(app, commandLine);
}
