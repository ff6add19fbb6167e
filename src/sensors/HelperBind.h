// Zembrik's side of the capture helper's bind service: a listening socket on a port below 1024
// for a user in the helper's group, who may not bind it himself.
#pragma once

#include <sys/socket.h>

#include <string>

// A TCP socket that listens (type SOCK_STREAM) or a UDP socket (SOCK_DGRAM), bound by the helper
// at helperPath to the address, in blocking mode; or -1 with errno set: the helper's refusal
// (EADDRINUSE, ...), or EACCES when the helper is missing, may not serve this user, or does not
// answer in time.
int BindThroughHelper(const std::string& helperPath, int type, const sockaddr* address,
                      socklen_t length);
