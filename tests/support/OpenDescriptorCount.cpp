/*
 * The count includes ".", ".." and opendir's own descriptor, so only differences mean anything.
 */
#include "support/OpenDescriptorCount.h"

#include <dirent.h>

int OpenDescriptorCount() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) {
            ++count;
        }
        closedir(fds);
    }
    return count;
}
