// Starting the program when the user logs in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/zembrik.desktop (~/.config/autostart when XDG_CONFIG_HOME is unset
// or relative), which the desktop runs at login. Whether the program starts at login is
// whether that file exists; nothing else keeps the choice.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Writing or removing the entry failed; what() names the file and the reason.
class EAutostartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the entry lives for the current environment.
std::string AutostartEntryPath();

// True when the entry exists.
bool StartsAtLogin();

// Writes the entry (creating its directory) or removes it. Throws EAutostartError.
void SetStartAtLogin(bool start);

}  // namespace platform
