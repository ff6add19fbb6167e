// What the kernel says of a process in /proc/PID/status, for tests that check what a process
// holds (its capabilities, no_new_privs).
#pragma once

#include <string>

// The value of a field of /proc/PID/status, such as "CapEff"; empty when the process or the
// field is not there.
std::string ProcessStatusField(long pid, const std::string& name);
