// Zembrik: a desktop intrusion alarm that treats every connection to a watched port as an attack.
#include "app/Program.h"
#include "platform/Display.h"

#include <QApplication>

#include <sys/resource.h>

#include <clocale>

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

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // dates and times in the log follow the user's LC_TIME
    RaiseDescriptorLimit();
    platform::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    return RunZembrik(app);
}
