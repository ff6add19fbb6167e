// Where programs keep state that outlives a run: the user's state directory, and the
// directories a service manager hands over in the environment.
#pragma once

#include <string>

namespace platform {

// $XDG_STATE_HOME when it holds an absolute path (a relative one is invalid and ignored), else
// ~/.local/state.
std::string UserStateDirectory();

// The first path of a service manager's directory variable such as LOGS_DIRECTORY or
// STATE_DIRECTORY (systemd separates several by colons); empty when it is not set or not an
// absolute path.
std::string ServiceDirectory(const char* variable);

}  // namespace platform
