// zembrik-capture: the only part of Zembrik that holds a privilege (the capabilities to capture
// packets and to bind ports below 1024). Zembrik starts it with a socket on its standard input;
// its first request chooses the service: CaptureSession or BindSession.
#include "capture/BindSession.h"
#include "capture/CaptureSession.h"
#include "capture/HelperStart.h"
#include "sensors/BindMessages.h"
#include "sensors/CaptureMessages.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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
    std::uint8_t firstByte = 0;
    ssize_t peeked = 0;
    do {
        peeked = recv(STDIN_FILENO, &firstByte, 1, MSG_PEEK);
    } while (peeked < 0 && errno == EINTR);
    if (peeked <= 0) {
        return capturewire::exitDone;
    }
    if (capturewire::IsBindRequest(firstByte)) {
        return BindSession(STDIN_FILENO).Run();
    }
    return CaptureSession(STDIN_FILENO).Run();
}
