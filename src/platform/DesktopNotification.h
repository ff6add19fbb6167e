// Desktop notifications straight through the session's notification service: with the hints a
// desktop uses to group, rank and style them, and with summaries that take the place of their
// previous bubble instead of piling up.
#pragma once

#include <memory>
#include <string>

namespace platform {

struct Notification {
    enum class Urgency : unsigned char { Low = 0, Normal = 1, Critical = 2 };

    std::string title;
    std::string text;  // shown as plain text: markup in it is escaped
    Urgency urgency = Urgency::Normal;
    std::string category = "network";
    // A notification with a tag takes the place of the last one shown with the same tag.
    std::string tag{};
    // How long the bubble stays; -1: as long as the service keeps bubbles of its urgency.
    int expireMilliseconds = -1;
};

class DesktopNotifier {
  public:
    DesktopNotifier();
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Whether there is a session bus to send notifications on.
    static bool SessionBusConnected();

    // Asks the notification service to show the notification, without waiting for it. Nothing
    // happens where there is no session bus or no service.
    void Show(const Notification& notification);

  private:
    // The bubbles shown last, by tag; shared with the replies that are still under way.
    struct ShownIds;
    std::shared_ptr<ShownIds> shown;
};

}  // namespace platform
