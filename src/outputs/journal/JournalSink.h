// Events to the systemd journal, where one runs (always under the service). The fields are
// built by JournalFields on the caller's thread; a writer thread of the sink's own hands them
// over, in order, because libsystemd's socket blocks while the journal is busy and the caller
// must not. The destructor hands over what waits.
#pragma once

#include "events/EventSink.h"
#include "events/WriterThread.h"

#include <string>
#include <vector>

inline constexpr const char* journalSocketPath = "/run/systemd/journal/socket";

// True when a journal listens at socketPath.
bool JournalAvailable(const std::string& socketPath = journalSocketPath);

class JournalSink : public EventSink {
  public:
    JournalSink();

    // A journal that went away drops the event; the log window and "zb2.log" still have it.
    void Deliver(const WatchEvent& event) override;

  private:
    using Fields = std::vector<std::string>;
    WriterThread<Fields> writer;
};
