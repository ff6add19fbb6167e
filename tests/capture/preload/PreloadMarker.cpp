// A library that, once loaded into a program, leaves a file behind (named by
// ZEMBRIK_PRELOAD_MARKER): the capture helper's tests preload it to see whether the helper with
// its capabilities loads what the environment names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMarker() {
    const char* marker = std::getenv("ZEMBRIK_PRELOAD_MARKER");
    if (marker != nullptr) {
        int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace
