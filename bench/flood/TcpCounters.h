// The kernel's TCP counters that tell why a handshake waited (TcpExt in /proc/net/netstat, what
// `nstat` shows), for the network namespace the benchmark runs in: connection attempts dropped
// at a full listen queue (ListenOverflows, ListenDrops), SYNs and SYN-ACKs sent again
// (TCPSynRetrans), and challenge ACKs (TCPChallengeACK), which a SYN meets when its addresses
// and ports are still those of a connection the server has not closed yet.
#pragma once

struct TcpCounters {
    long listenOverflows = 0;
    long listenDrops = 0;
    long synRetransmits = 0;
    long challengeAcks = 0;
};

// Zeros when the file cannot be read.
TcpCounters ReadTcpCounters();
