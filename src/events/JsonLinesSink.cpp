/*
 * Sends each event as a JSON line to the events file while it is open. Every failed open or write
 * is counted, and a message goes to report only when the failure latch allows it.
 */
#include "events/JsonLinesSink.h"

#include "events/JsonEvent.h"

#include <utility>

JsonLinesSink::JsonLinesSink(std::function<void(const std::string& problem)> report)
    : report(std::move(report)) {}

bool JsonLinesSink::Open(const std::string& path) {
    this->path = path;
    failures.Reset();
    const std::error_code error = file.Open(path);
    Report(error, "opened");
    return !error;
}

// A closed file stays closed: only an open file is opened again after a rotation.
void JsonLinesSink::Reopen() {
    if (file.IsOpen()) {
        Open(path);
    }
}

void JsonLinesSink::Deliver(const WatchEvent& event) {
    if (file.IsOpen()) {
        Report(file.AppendLine(JsonEventLine(event)), "written");
    }
}

void JsonLinesSink::Report(std::error_code error, const char* failedStep) {
    failureCount += error ? 1 : 0;
    if (!failures.ShouldReport(error)) {
        return;
    }
    report("The events file \"" + path + "\" could not be " + failedStep + " (" + error.message() +
           "); events go on to the log.");
}
