// The kernel's count of connection attempts dropped at full listen queues (TcpExt
// ListenOverflows and ListenDrops in /proc/net/netstat, what `nstat` shows), for the network
// namespace the benchmark runs in.
#pragma once

struct ListenCounters {
    long overflows = 0;
    long drops = 0;
};

// Zeros when the file cannot be read.
ListenCounters ReadListenCounters();
