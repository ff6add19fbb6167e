// Ports for tests that listen on fixed numbers: free for TCP and UDP on every interface, below
// the kernel's range of ports for client sockets (so no client takes one by chance), and
// reserved for this test process alone: tests run in parallel, and two of them must never be
// handed the same port.
#pragma once

#include <cstdint>

// Another port each call, kept for this process until it ends; 0 when none was found.
std::uint16_t ReserveFreePort();

// Reserves one given port of that range (a test that needs a particular number); false when
// another test process holds it.
bool ReservePort(std::uint16_t port);
