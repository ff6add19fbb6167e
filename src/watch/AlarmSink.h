// The alarm as a destination: an attack's copy of the last attacker to the clipboard, its sound
// and the tray icon's flashing, as the slot's options want them, in that order.
#pragma once

#include "events/EventSink.h"
#include "watch/WatchView.h"

#include <functional>
#include <utility>

class AlarmSink : public EventSink {
  public:
    // startFlashing starts the tray icon's flashing (the watch's alarm timer).
    AlarmSink(WatchView& view, std::function<void()> startFlashing)
        : view(view), startFlashing(std::move(startFlashing)) {}
    void Deliver(const WatchEvent& event) override;

  private:
    WatchView& view;
    std::function<void()> startFlashing;
};
