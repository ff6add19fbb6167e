// The event log: one line to the window at once, the same line to the file through the writer.
#include "events/EventLog.h"

#include <cstdio>
#include <ctime>
#include <utility>

// The writer hands its queued batches to Write. From there, lines for the window are passed back
// through writer.PostBack rather than shown directly.
EventLog::EventLog(std::function<void(const std::string& line)> showLine)
    : showLine(std::move(showLine)),
      writer([this](std::vector<QueuedLine>& batch) { Write(batch); }) {}

EventLog::~EventLog() {
    Close();
}

// Flushing first sends any lines already queued to the file that was open before the switch.
void EventLog::Open(const std::string& path) {
    writer.Flush();
    this->path = path;
    Report(file.OpenForAppend(path), "opened");
}

// The window always gets the line; the file gets it only while one is open, so lines logged while
// it is closed never reach it.
void EventLog::LogMessage(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::string line = ComposeLogLine(message, now);
    Show(line);
    if (file.IsOpen()) {
        writer.Queue({std::move(line), now});
    }
}

void EventLog::Flush() {
    writer.Flush();
}

// Each line that fails is left out and counted by the outage; writing then goes on with the next
// line. For example, with three lines and a failure on the second, the first is written and the
// second is counted lost. The outage note is then written first, and the third line after it.
void EventLog::Write(std::vector<QueuedLine>& batch) {
    std::vector<std::string_view> texts;
    texts.reserve(batch.size());
    for (const QueuedLine& line : batch) {
        texts.push_back(line.text);
    }
    std::size_t next = 0;
    while (next < batch.size()) {
        // After an outage the file first says what it is missing, so that no line written
        // after the outage stands before that note.
        std::error_code error = outage.Active() ? EndOutage(batch[next].when) : std::error_code{};
        if (!error) {
            const AppendResult result =
                file.AppendLines({texts.begin() + static_cast<std::ptrdiff_t>(next), texts.end()});
            next += result.linesWritten;
            error = result.error;
        }
        if (!error) {
            return;
        }
        // NoteLost decides whether this loss is the one to report, so one outage need not print a
        // message for every lost line.
        if (outage.NoteLost(batch[next].when, error)) {
            const std::string problem = Problem(error, "written");
            std::fprintf(stderr, "Zembrik: the %s\n", problem.c_str());
            ShowLater(ComposeLogLine("The " + problem, batch[next].when));
        }
        ++next;
    }
}

// If the note cannot be written the outage stays active, and the next attempt tries the note again
// before any line.
std::error_code EventLog::EndOutage(std::time_t now) {
    std::string note = ComposeLogLine(outage.Summary(), now);
    if (std::error_code error = file.AppendLines({note}).error) {
        return error;
    }
    outage.End();
    ShowLater(std::move(note));
    return {};
}

void EventLog::ShowLater(std::string line) {
    writer.PostBack([this, line = std::move(line)] { Show(line); });
}

void EventLog::Show(const std::string& line) {
    if (showLine) {
        showLine(line);
    }
}

// Re-opens the same path, but only if a file is open now.
void EventLog::Reopen() {
    if (file.IsOpen()) {
        Open(path);
    }
}

// Close flushes the queued lines to the old contents before the file is emptied.
void EventLog::Reset() {
    Close();
    Report(file.CreateEmpty(path), "created");
    // The lines an outage lost were lost from what has now been emptied.
    outage.End();
    LogMessage("Logfile reset.");
}

void EventLog::Close() {
    writer.Flush();
    if (file.IsOpen()) {
        Report(file.Close(), "closed");
    }
}

// failures.ShouldReport filters the errors, so not every failed step need be printed to stderr.
void EventLog::Report(std::error_code error, const char* failedStep) {
    if (failures.ShouldReport(error)) {
        std::fprintf(stderr, "Zembrik: the %s\n", Problem(error, failedStep).c_str());
    }
}

std::string EventLog::Problem(std::error_code error, const char* failedStep) const {
    return "log file \"" + path + "\" could not be " + failedStep + " (" + error.message() +
           "); log lines are shown in the log window only.";
}
