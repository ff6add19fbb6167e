// Turns SIGTERM, SIGINT and SIGHUP into an ordinary call on the GUI thread, so a logout,
// Ctrl+C or a service stop closes the program through its normal closing sequence; and SIGUSR1,
// the service manager's reload request, likewise into a call of its own.
#pragma once

#include <functional>

namespace platform {

// Installs the signal handlers; onSignal runs once per signal from the event loop. Call once,
// after the QApplication exists.
void CloseOnTerminationSignals(std::function<void()> onSignal);

// Installs the SIGUSR1 handler; onSignal runs once per signal from the event loop. Call once,
// after the QApplication exists.
void ReloadOnUserSignal(std::function<void()> onSignal);

}  // namespace platform
