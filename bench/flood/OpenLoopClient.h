// The attacker that does not wait for the log: N connections with at most C handshakes under
// way at any time. Each is done when the kernel has completed its handshake; it then sends 0 or
// a few bytes and closes, and the next one starts. How long the handshakes took shows whether
// the server's listen queue overflowed: a dropped SYN is sent again a second later.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <vector>

struct OpenLoopFigures {
    long completed = 0;                         // handshakes completed (the attacks made)
    long failed = 0;                            // connects refused, reset or timed out
    std::chrono::steady_clock::time_point end;  // when the last connection was closed
    std::vector<double> connectMs;              // one per completed handshake
};

// Runs the flood; progress is called now and then with the number of handshakes completed.
OpenLoopFigures FloodOpenLoop(const sockaddr_in& target, long count, long concurrency,
                              std::size_t dataBytes, const std::function<void(long)>& progress);
