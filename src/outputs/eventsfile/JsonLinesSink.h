// Events to the events file, one JSON object a line (see JsonEvent). The line is made and
// written by a writer thread of the sink's own, in order, a burst in one write: under a flood the
// caller's thread, which takes the attacks, only copies the event. A file that cannot be opened or
// written is reported through the report function (on the caller's thread) once, and again only
// after it has worked in between; the watch goes on either way. Opening and closing first wait
// until every event delivered before is written.
#pragma once

#include "events/EventSink.h"
#include "events/WriterThread.h"
#include "outputs/eventsfile/EventsFile.h"
#include "platform/FailureLatch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

class JsonLinesSink : public EventSink {
  public:
    explicit JsonLinesSink(std::function<void(const std::string& problem)> report);
    ~JsonLinesSink() override;
    JsonLinesSink(const JsonLinesSink&) = delete;
    JsonLinesSink& operator=(const JsonLinesSink&) = delete;

    // Opens, changes or closes the file as the "eventsfile" setting names one or none; a name
    // that could not be opened is tried again.
    void Apply(const AppSettings& settings) override;
    // Opens path for appending; false (after reporting) when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    // Opens the open file again under its name, after a log rotation has moved it away.
    void Reopen() override;
    void Stop() override { Close(); }
    bool IsOpen() const { return file.IsOpen(); }
    const std::string& Path() const { return path; }

    void Deliver(const WatchEvent& event) override;

    // Waits until every event delivered so far is in the file and its problems are reported.
    void Flush() { writer.Flush(); }

    // Opens and writes that failed since the start.
    std::uint64_t Failures() const override { return failureCount; }
    const char* FailureName() const override { return "events_file"; }

  private:
    // On the writer's thread: appends the batch's lines, and goes on past a line the file
    // refuses.
    void Write(const std::vector<WatchEvent>& batch);
    // Counts a failure; the sentence that says it, or an empty one when there is none or it goes
    // on from the last failure.
    std::string Problem(std::error_code error, const char* failedStep);

    std::function<void(const std::string& problem)> report;
    std::string path;
    EventsFile file;
    platform::FailureLatch failures;
    std::atomic<std::uint64_t> failureCount = 0;
    WriterThread<WatchEvent> writer;  // last: it writes with everything above
};
