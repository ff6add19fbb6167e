/*
 * Copies events onto the writer thread while the file is open, and there turns each batch into
 * lines and appends them; Apply, Reopen and Stop open or close the file, flushing first.
 */
#include "outputs/eventsfile/JsonLinesSink.h"

#include "outputs/eventsfile/JsonEvent.h"
#include "config/AppSettings.h"

#include <string_view>
#include <utility>

JsonLinesSink::JsonLinesSink(std::function<void(const std::string& problem)> report)
    : report(std::move(report)), writer([this](std::vector<WatchEvent>& batch) { Write(batch); }) {}

JsonLinesSink::~JsonLinesSink() {
    Close();
}

void JsonLinesSink::Apply(const AppSettings& settings) {
    if (settings.eventsfile.empty()) {
        Close();
    } else if (!IsOpen() || path != settings.eventsfile) {
        Open(settings.eventsfile);
    }
}

bool JsonLinesSink::Open(const std::string& path) {
    // Queued events are written to the old file, and their problems named with the old path,
    // before path changes.
    writer.Flush();
    this->path = path;
    // A new file's first failure is reported even when the old one's was.
    failures.Reset();
    const std::error_code error = file.Open(path);
    if (const std::string problem = Problem(error, "opened"); !problem.empty()) {
        report(problem);
    }
    return !error;
}

void JsonLinesSink::Close() {
    writer.Flush();
    file.Close();
}

void JsonLinesSink::Reopen() {
    if (file.IsOpen()) {
        Open(path);
    }
}

void JsonLinesSink::Deliver(const WatchEvent& event) {
    if (file.IsOpen() && !event.unlogged) {
        writer.Queue(event);
    }
}

void JsonLinesSink::Write(const std::vector<WatchEvent>& batch) {
    std::vector<std::string> texts;
    texts.reserve(batch.size());
    for (const WatchEvent& event : batch) {
        texts.push_back(JsonEventLine(event));
    }
    std::vector<std::string_view> lines(texts.begin(), texts.end());
    auto next = lines.begin();
    while (next != lines.end()) {
        const AppendResult result = file.AppendLines({next, lines.end()});
        // On an error, linesWritten counts the lines before the refused one: with 5 lines and 2
        // written, next skips to the fourth, and the loop tries the last two.
        next += static_cast<std::ptrdiff_t>(result.linesWritten);
        if (std::string problem = Problem(result.error, "written"); !problem.empty()) {
            // report runs on the caller's thread, not this one.
            writer.PostBack([this, problem = std::move(problem)] { report(problem); });
        }
        if (next != lines.end()) {
            ++next;  // the line the file refused
        }
    }
}

std::string JsonLinesSink::Problem(std::error_code error, const char* failedStep) {
    failureCount += error ? 1 : 0;
    if (!failures.ShouldReport(error)) {
        return {};
    }
    return "The events file \"" + path + "\" could not be " + failedStep + " (" + error.message() +
           "); events go on to the log.";
}
