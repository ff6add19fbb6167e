// An event sink that keeps every event the watch hands it, in order.
#pragma once

#include "events/EventSink.h"

#include <vector>

class RecordingSink : public EventSink {
  public:
    void Deliver(const WatchEvent& event) override { events.push_back(event); }

    std::vector<EventKind> Kinds() const {
        std::vector<EventKind> kinds;
        for (const WatchEvent& event : events) {
            kinds.push_back(event.kind);
        }
        return kinds;
    }

    std::vector<WatchEvent> events;
};
