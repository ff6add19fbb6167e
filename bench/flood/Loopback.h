// What the benchmarks share to reach the program on this machine: loopback addresses, a port
// nobody listens on, and a file read whole (the program's log).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

// 127.0.0.1:port.
sockaddr_in Loopback(std::uint16_t port);

// A port of the kernel's choosing on 127.0.0.1, free for the given socket type at the moment.
std::uint16_t FreePort(int type);

// The file's whole text; empty when it cannot be read.
std::string ReadWhole(const std::string& path);
