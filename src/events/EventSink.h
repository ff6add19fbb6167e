// The one door through which events leave the watch: the log (EventLogSink), the journal, the
// events file, desktop notifications, metrics, webhooks, the history and the desktop's reactions
// (the watch's last-attacker box, chat command and alarm) each implement it, and EventSinks hands
// every event to several of them in turn. Tests implement it with a recorder.
#pragma once

#include "events/WatchEvent.h"

#include <vector>

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Never raises: a destination that fails says so itself and the others still get the event.
    virtual void Deliver(const WatchEvent& event) = 0;
};

// Hands every event to each of its sinks in the order they were added. Does not own them.
class EventSinks : public EventSink {
  public:
    void Add(EventSink& sink) { sinks.push_back(&sink); }
    void Deliver(const WatchEvent& event) override {
        for (EventSink* sink : sinks) {
            sink->Deliver(event);
        }
    }

  private:
    std::vector<EventSink*> sinks;
};
