// The event log: one line to the window, the same line to the file.
#include "events/EventLog.h"

#include <cstdio>
#include <ctime>
#include <utility>

EventLog::EventLog(std::function<void(const std::string& line)> showLine)
    : showLine(std::move(showLine)) {}

void EventLog::Open(const std::string& path) {
    this->path = path;
    Report(file.OpenForAppend(path), "opened");
}

void EventLog::LogMessage(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    // After an outage the file first says what it is missing, so that no line written after
    // the outage stands before that note.
    std::error_code error = file.IsOpen() && outage.Active() ? EndOutage(now) : std::error_code{};
    const std::string line = ComposeLogLine(message, now);
    Show(line);
    if (!file.IsOpen()) {
        return;
    }
    if (!error) {
        error = file.AppendLine(line);
    }
    if (error && outage.NoteLost(now, error)) {
        const std::string problem = Problem(error, "written");
        std::fprintf(stderr, "Zembrik: the %s\n", problem.c_str());
        Show(ComposeLogLine("The " + problem, now));
    }
}

std::error_code EventLog::EndOutage(std::time_t now) {
    const std::string note = ComposeLogLine(outage.Summary(), now);
    if (std::error_code error = file.AppendLine(note)) {
        return error;
    }
    outage.End();
    Show(note);
    return {};
}

void EventLog::Show(const std::string& line) {
    if (showLine) {
        showLine(line);
    }
}

void EventLog::Reopen() {
    if (file.IsOpen()) {
        Open(path);
    }
}

void EventLog::Reset() {
    Close();
    Report(file.CreateEmpty(path), "created");
    // The lines an outage lost were lost from what has now been emptied.
    outage.End();
    LogMessage("Logfile reset.");
}

void EventLog::Close() {
    if (file.IsOpen()) {
        Report(file.Close(), "closed");
    }
}

void EventLog::Report(std::error_code error, const char* failedStep) {
    if (failures.ShouldReport(error)) {
        std::fprintf(stderr, "Zembrik: the %s\n", Problem(error, failedStep).c_str());
    }
}

std::string EventLog::Problem(std::error_code error, const char* failedStep) const {
    return "log file \"" + path + "\" could not be " + failedStep + " (" + error.message() +
           "); log lines are shown in the log window only.";
}
