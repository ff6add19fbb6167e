// What the capture helper does about its own process before it touches the network: it holds
// capabilities that its caller does not, so nothing its caller chose may steer it (environment,
// inherited descriptors), it may serve only the users it was installed for, and it keeps no
// capability once the capture is open.
#pragma once

#include <string>

// Forgets the environment, closes every inherited descriptor but standard input (the socket),
// output and error, and asks the kernel to end the helper when its parent ends. False when the
// parent is gone already.
bool CleanStart();

// True when standard input is a SOCK_SEQPACKET socket, as Zembrik gives it.
bool StartedWithSocket();

// True when the user who started the helper may use it: root, or a member of the group that
// owns the helper's program file (the file's mode lets only that group run it; this check also
// holds for a copy whose mode was loosened). Otherwise why not, in words.
bool CallerMayCapture(std::string& why);

// Drops every capability from all sets for good; false when the kernel refused.
bool DropAllCapabilities();

// Keeps only the capability to bind ports below 1024 (when the helper holds it), dropping every
// other one for good; false when the kernel refused.
bool KeepOnlyBindCapability();
