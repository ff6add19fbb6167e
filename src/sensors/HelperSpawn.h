// Starting the capture helper (zembrik-capture): with an empty environment, default signal
// handling, and one end of a SOCK_SEQPACKET socket pair as its standard input.
#pragma once

#include <sys/types.h>

#include <string>

// Zero with the helper's process and Zembrik's end of the socket, or the errno of the failure
// (ENOENT: not installed; EACCES: the user may not run it).
int SpawnHelper(const std::string& helperPath, pid_t& helper, int& socket);
