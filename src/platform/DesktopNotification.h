// Desktop notifications straight through the session's notification service, for when no tray
// icon is there to carry them: the window open, or minimised to the task bar.
#pragma once

#include <string>

namespace platform {

// Asks the notification service on the session bus to show title and text, without waiting for
// it. The text is shown as plain text: markup in it is escaped. Nothing happens where there is
// no session bus or no service.
void ShowDesktopNotification(const std::string& title, const std::string& text);

}  // namespace platform
