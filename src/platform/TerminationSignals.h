// Turns SIGTERM, SIGINT and SIGHUP into an ordinary call on the GUI thread, so a logout,
// Ctrl+C or a service stop closes the program through its normal closing sequence.
#pragma once

#include <functional>

namespace platform {

// Installs the signal handlers; onSignal runs once per signal from the event loop. Call once,
// after the QApplication exists.
void CloseOnTerminationSignals(std::function<void()> onSignal);

}  // namespace platform
