// Where the history file is kept when the settings name none.
#pragma once

#include <string>

// $STATE_DIRECTORY/history.sqlite under a service manager that hands over a state directory,
// else $XDG_STATE_HOME/zembrik/history.sqlite (default ~/.local/state/zembrik/history.sqlite).
std::string DefaultHistoryPath();

// The setting's file, or the default for an empty setting.
std::string HistoryPath(const std::string& setting);
