// The destinations of events besides the log window and "zb2.log", set up from the settings: the
// journal where one runs, the events file when one is named, and desktop notifications when
// they are wanted. The watch hands its events to Sink().
#pragma once

#include "events/EventSink.h"
#include "events/JournalSink.h"
#include "events/JsonLinesSink.h"
#include "events/NotificationSink.h"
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
    // Follows changed settings: opens, changes or closes the events file and turns
    // notifications on or off.
    void Apply(const AppSettings& settings);
    // Opens the events file again under its name, after a log rotation.
    void ReopenFiles() { eventsFile.Reopen(); }
    // Closes the events file.
    void Stop();

    // What the settings have made of the outputs.
    bool NotificationsOn() const { return notifications.Enabled(); }
    // The events file being written, or an empty text.
    std::string EventsFilePath() const { return eventsFile.IsOpen() ? eventsFile.Path() : ""; }

  private:
    EventSinks sinks;
    std::optional<JournalSink> journal;
    JsonLinesSink eventsFile;
    NotificationSink notifications;
};
