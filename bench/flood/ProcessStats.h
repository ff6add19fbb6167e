// What the kernel tells about a running process: resident memory and CPU time consumed.
#pragma once

#include <sys/types.h>

struct ProcessStats {
    long rssKiB = 0;        // VmRSS
    long peakRssKiB = 0;    // VmHWM
    double cpuSeconds = 0;  // user + system
};

// Zeros when the process is gone.
ProcessStats ReadProcessStats(pid_t pid);
