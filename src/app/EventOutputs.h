// The destinations of events besides the log window and "zb2.log", set up from the settings: the
// journal where one runs, the events file when one is named, desktop notifications when they
// are wanted, and the attack history. The watch hands its events to Sink().
#pragma once

#include "events/EventSink.h"
#include "events/JournalSink.h"
#include "events/JsonLinesSink.h"
#include "events/NotificationSink.h"
#include "history/HistorySink.h"
#include "watch/SlotTable.h"

#include <functional>
#include <optional>
#include <string>

class EventOutputs {
  public:
    // report says a problem of a destination to the user; notify shows a desktop notification.
    EventOutputs(std::function<void(const std::string& problem)> report,
                 NotificationSink::ShowFunction notify);

    EventSink& Sink() { return sinks; }

    // Connects to the journal, when one runs, and follows the settings.
    void Start(const AppSettings& settings);
    // Follows changed settings: opens, changes or closes the events file, turns notifications on
    // or off, and moves the history to another file or changes what it keeps.
    void Apply(const AppSettings& settings);
    // Closes the events file and the history, which writes what waits first.
    void Stop();
    // The history's file as it is written this run; empty before Start.
    const std::string& HistoryFile() const { return history.Path(); }

  private:
    EventSinks sinks;
    std::optional<JournalSink> journal;
    JsonLinesSink eventsFile;
    NotificationSink notifications;
    HistorySink history;
};
