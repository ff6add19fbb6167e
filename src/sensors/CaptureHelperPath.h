// Where Zembrik finds its capture helper, and what it knows of its own privileges.
#pragma once

#include <string>

// The helper beside the installed program (its libexec directory), or the build tree's when
// the program runs from the build tree and none is installed beside it. ZEMBRIK_CAPTURE_HELPER
// may name another copy (tests use one with the capability), but only while this process holds
// no capability at all: a privileged Zembrik must not run a program its environment chose.
std::string CaptureHelperPath();

// Whether this process has the capability (CAP_NET_RAW, ...) in its effective set.
bool HoldsCapability(int capability);
// Whether this process has any capability in its permitted set (root usually has all).
bool HoldsAnyCapability();
