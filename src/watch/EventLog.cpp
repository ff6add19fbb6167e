// The event log: one line to the window, the same line to the file.
#include "watch/EventLog.h"

#include <cstdio>
#include <ctime>
#include <utility>

EventLog::EventLog(std::function<void(const std::string& line)> showLine)
    : showLine(std::move(showLine)) {}

void EventLog::Open(const std::string& path) {
    // The path is stored before the open is tried, so the failure message and later Reopen and
    // Reset use the new name even when the open fails.
    this->path = path;
    Report(file.OpenForAppend(path), "opened");
}

void EventLog::LogMessage(std::string_view message) {
    const std::string line = ComposeLogLine(message, std::time(nullptr));
    // The window gets the line before the file is tried, so a failing file never costs the window
    // a line.
    if (showLine) {
        showLine(line);
    }
    if (file.IsOpen()) {
        Report(file.AppendLine(line), "written");
    }
}

void EventLog::Reopen() {
    if (file.IsOpen()) {
        Open(path);
    }
}

void EventLog::Reset() {
    // "Logfile reset." is logged after the new file is created, so it becomes that file's first
    // line whenever creation worked.
    Close();
    Report(file.CreateEmpty(path), "created");
    LogMessage("Logfile reset.");
}

void EventLog::Close() {
    if (file.IsOpen()) {
        Report(file.Close(), "closed");
    }
}

void EventLog::Report(std::error_code error, const char* failedStep) {
    if (!failures.ShouldReport(error)) {
        return;
    }
    std::fprintf(stderr,
                 "Zembrik: the log file \"%s\" could not be %s (%s); log lines are shown in the "
                 "log window only.\n",
                 path.c_str(), failedStep, error.message().c_str());
}
