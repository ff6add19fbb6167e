// Binding a port the process may not bind itself (below 1024 for a normal user): the program
// installs a binder that asks a privileged helper for a bound socket, and bind puts that socket
// in the place of the refused one. Without a binder, or when it fails, the refusal stands.
#pragma once

#include <sys/socket.h>

#include <functional>

// Makes a socket of the type (SOCK_STREAM: listening; SOCK_DGRAM), bound to the address; returns
// it or -1 with errno set.
using PrivilegedBinder = std::function<int(int type, const sockaddr* address, socklen_t length)>;

// Installs the binder for the whole process (an empty one removes it).
void SetPrivilegedBinder(PrivilegedBinder binder);

// After the kernel refused to bind socket s with EACCES: true when the binder gave a bound
// socket, which now holds s's descriptor number (non-blocking, closed on exec; the options set on
// s before are gone, so only those the binder sets too may be set before bind). False with errno
// set otherwise, s untouched.
bool BindThroughPrivilegedBinder(int s, const sockaddr* address, socklen_t length);
