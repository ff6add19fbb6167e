// The application-wide error display: an exception that leaves an event handler is caught where
// the notification is dispatched and shown here, and the program goes on. The main window
// installs a message-box display; until then (and on the offscreen platform) errors go to stderr.
// The terminating flag tells long waits and dispatchers that the program is closing.
#pragma once

#include <functional>
#include <string>

namespace platform {

using ErrorDisplay = std::function<void(const std::string& text)>;

// Installs the display; an empty function restores the stderr default.
void SetErrorDisplay(ErrorDisplay display);

// Shows one error to the user.
void ShowError(const std::string& text);

// Shows the exception currently being handled; call from inside a catch block.
void ShowCurrentException();

void SetTerminating(bool terminating);
bool IsTerminating();

}  // namespace platform
