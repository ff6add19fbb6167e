// Events to the events file, one JSON object a line (see JsonEvent). A file that cannot be opened
// or written is reported through the report function once, and again only after it has worked
// in between; the watch goes on either way.
#pragma once

#include "events/EventSink.h"
#include "events/EventsFile.h"
#include "platform/FailureLatch.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

class JsonLinesSink : public EventSink {
  public:
    explicit JsonLinesSink(std::function<void(const std::string& problem)> report);

    // Opens path for appending; false (after reporting) when it cannot be opened.
    bool Open(const std::string& path);
    void Close() { file.Close(); }
    // Opens the open file again under its name, after a log rotation has moved it away.
    void Reopen();
    bool IsOpen() const { return file.IsOpen(); }
    const std::string& Path() const { return path; }

    void Deliver(const WatchEvent& event) override;

    // Opens and writes that failed since the start.
    std::uint64_t Failures() const { return failureCount; }

  private:
    void Report(std::error_code error, const char* failedStep);

    std::function<void(const std::string& problem)> report;
    std::string path;
    EventsFile file;
    platform::FailureLatch failures;
    std::uint64_t failureCount = 0;
};
