/*
 * Keeps the descriptor reserve: the limit check reads the current soft limit on each call, and the
 * spare is one /dev/null descriptor held at file level.
 */
#include "net/DescriptorReserve.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int spareDescriptor = -1;

}  // namespace

bool IsReservedDescriptor(SOCKET handle) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return false;
    }
    // Example: with a limit of 1024, descriptors 992 to 1023 are reserved.
    return static_cast<rlim_t>(handle) + reservedDescriptors >= limit.rlim_cur;
}

bool HoldSpareDescriptor() {
    if (spareDescriptor < 0) {
        spareDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    return spareDescriptor >= 0;
}

bool ReleaseSpareDescriptor() {
    if (spareDescriptor < 0) {
        return false;
    }
    close(spareDescriptor);
    spareDescriptor = -1;
    return true;
}
