// A notification area for the program's tray decisions on a platform that has none (the
// offscreen platform of the tests), for as long as the object lives. The icon itself is still
// refused by the platform; only the choice between tray and task bar sees a tray.
#pragma once

#include "desktop/TrayIcon.h"

#include <functional>

class ScopedTrayStandIn {
  public:
    ScopedTrayStandIn() : previous(TTrayIcon::systemTrayAvailable) {
        TTrayIcon::systemTrayAvailable = [] { return true; };
    }
    ~ScopedTrayStandIn() { TTrayIcon::systemTrayAvailable = previous; }
    ScopedTrayStandIn(const ScopedTrayStandIn&) = delete;
    ScopedTrayStandIn& operator=(const ScopedTrayStandIn&) = delete;

  private:
    std::function<bool()> previous;
};
