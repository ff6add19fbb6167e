// Where programs keep state that outlives a run: the user's state directory, and the
// directories a service manager hands over in the environment.
#pragma once

#include <string>
#include <vector>

namespace platform {

// $XDG_STATE_HOME when it holds an absolute path (a relative one is invalid and ignored), else
// ~/.local/state.
std::string UserStateDirectory();

// The first path of a service manager's directory variable such as LOGS_DIRECTORY or
// STATE_DIRECTORY (systemd separates several by colons); empty when it is not set or not an
// absolute path.
std::string ServiceDirectory(const char* variable);

// Keeps a directory of the user's records readable by the user alone: the directory is made
// with mode 0700 when missing (its parents as usual), an existing one of the user's is set to
// 0700, and each of the named files in it that exists and is the user's to 0600. Links and
// what belongs to another user are left alone. Returns a sentence for the log about each that
// was open to others before, so the first start after an upgrade says what it closed.
std::vector<std::string> KeepPrivate(const std::string& directory,
                                     const std::vector<std::string>& files);

}  // namespace platform
