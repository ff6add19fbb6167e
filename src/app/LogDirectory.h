// Where "zb2.log" is written. A launcher or a service manager starts programs in the home
// directory or in /, where a log file would land by accident, so those two places give way to
// the user's state directory; everywhere else the log stays where the user started the program.
#pragma once

#include <string>

struct LogDirectory {
    std::string path;
    // Taken by rule 3 below, which the user cannot guess from where they started the program;
    // the program says so once on stderr.
    bool inStateDirectory = false;
};

// The first that applies:
// 1. requested (--log-dir), made absolute against the working directory;
// 2. $LOGS_DIRECTORY, set by systemd for a unit with LogsDirectory= (its first entry);
// 3. $XDG_STATE_HOME/zembrik (default ~/.local/state/zembrik) when the working directory is /
//    or the home directory;
// 4. the working directory.
LogDirectory ChooseLogDirectory(const std::string& requested);

// $XDG_STATE_HOME/zembrik, by default ~/.local/state/zembrik.
std::string UserStateDirectory();
