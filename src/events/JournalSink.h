// Events to the systemd journal, where one runs (always under the service). The fields are
// built by JournalFields; this sink only hands them over.
#pragma once

#include "events/EventSink.h"

#include <string>

inline constexpr const char* journalSocketPath = "/run/systemd/journal/socket";

// True when a journal listens at socketPath.
bool JournalAvailable(const std::string& socketPath = journalSocketPath);

class JournalSink : public EventSink {
  public:
    // A journal that went away drops the event; the log window and "zb2.log" still have it.
    void Deliver(const WatchEvent& event) override;
};
