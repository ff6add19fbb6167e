// The event log as a destination: every event that has a line of its own becomes one line in the
// log window and in "zb2.log". It is the first destination of an event and takes the line's
// message as it came: the log escapes and cuts it itself (to its 255 bytes), as it does for
// every line, so the outputs after it get the text escaped to their own, longer limit.
#pragma once

#include "events/EventLog.h"
#include "events/EventSink.h"

class EventLogSink : public EventSink {
  public:
    explicit EventLogSink(EventLog& log) : log(log) {}
    void Deliver(const WatchEvent& event) override { log.LogMessage(event.text); }
    // "zb2.log" opened again under its name, after a log rotation.
    void Reopen() override { log.Reopen(); }
    // Writes what waits and closes "zb2.log"; the log window keeps its lines.
    void Stop() override { log.Close(); }

  private:
    EventLog& log;
};
