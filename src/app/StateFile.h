// Where Zembrik keeps what it saves for itself (the window position) when its settings file is
// read-only: the service's state directory, or the user's.
#pragma once

#include <string>

// "state" in $STATE_DIRECTORY (its first entry), which systemd sets for a unit with
// StateDirectory=; elsewhere in UserStateDirectory().
std::string StateFilePath();
