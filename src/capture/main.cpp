// zembrik-capture: the only part of Zembrik that holds a privilege (the capability to capture
// packets). Zembrik starts it with a socket on its standard input; see CaptureSession.
#include "capture/CaptureSession.h"
#include "capture/HelperStart.h"
#include "sensors/CaptureMessages.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
    if (!CleanStart()) {
        return capturewire::exitDone;  // nobody is left to serve
    }
    if (!StartedWithSocket()) {
        std::fputs("zembrik-capture: Zembrik starts this helper itself; it is not run by hand\n",
                   stderr);
        return capturewire::exitNotStartedByZembrik;
    }
    std::string why;
    if (!CallerMayCapture(why)) {
        std::fprintf(stderr, "zembrik-capture: refused: %s\n", why.c_str());
        return capturewire::exitCallerRefused;
    }
    return CaptureSession(STDIN_FILENO).Run();
}
