// The last-attacker box as a destination: an attack event that names whom to show puts it in
// the main window's box (what the copy reaction copies).
#pragma once

#include "events/EventSink.h"
#include "watch/WatchView.h"

class LastAttackerSink : public EventSink {
  public:
    explicit LastAttackerSink(WatchView& view) : view(view) {}
    void Deliver(const WatchEvent& event) override {
        if (!event.alarm.lastAttacker.empty()) {
            view.ShowLastAttacker(event.alarm.lastAttacker);
        }
    }

  private:
    WatchView& view;
};
