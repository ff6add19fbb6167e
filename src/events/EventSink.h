// The one interface of the destinations of events: the log (EventLogSink), the journal, the
// events file, desktop notifications, metrics, webhooks, the history and the desktop's reactions
// (the watch's last-attacker box, chat command and alarm) each implement it, and EventSinks hands
// every event to several of them in turn. A destination takes events, follows the settings,
// opens its files again after a log rotation, stops at the end and counts its failures; what a
// destination has no use for it leaves to the defaults here. Tests implement it with a recorder.
#pragma once

#include "config/AppSettings.h"
#include "events/WatchEvent.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Never raises: a destination that fails says so itself and the others still get the event.
    virtual void Deliver(const WatchEvent& event) = 0;
    // Follows the settings: where it writes, whether it is on.
    virtual void Apply(const AppSettings& /*settings*/) {}
    // Opens its files again under their names, after a log rotation has moved them away.
    virtual void Reopen() {}
    // Writes what waits and stops writing, at the end of the watch.
    virtual void Stop() {}
    // Failures since the start, counted in the metrics under FailureName; a destination without a
    // name counts none.
    virtual std::uint64_t Failures() const { return 0; }
    virtual const char* FailureName() const { return nullptr; }
};

// Hands every event, and the settings, to each of its sinks in the order they were added, and
// stops them in the opposite order. Does not own them.
class EventSinks : public EventSink {
  public:
    void Add(EventSink& sink) { sinks.push_back(&sink); }

    void Deliver(const WatchEvent& event) override {
        for (EventSink* sink : sinks) {
            sink->Deliver(event);
        }
    }
    void Apply(const AppSettings& settings) override {
        for (EventSink* sink : sinks) {
            sink->Apply(settings);
        }
    }
    void Reopen() override {
        for (EventSink* sink : sinks) {
            sink->Reopen();
        }
    }
    void Stop() override {
        for (auto sink = sinks.rbegin(); sink != sinks.rend(); ++sink) {
            (*sink)->Stop();
        }
    }
    // The failures of each sink that counts them, by its name.
    std::map<std::string, std::uint64_t> FailuresByName() const {
        std::map<std::string, std::uint64_t> failures;
        for (const EventSink* sink : sinks) {
            if (sink->FailureName() != nullptr) {
                failures[sink->FailureName()] = sink->Failures();
            }
        }
        return failures;
    }

  private:
    std::vector<EventSink*> sinks;
};
