// The event log: every event the program reports becomes one time-stamped line, shown in the
// log window and appended to "zb2.log". Runs without widgets; the window is reached through the
// showLine function given at construction.
//
// The line is made and shown on the caller's thread at the moment of the event, and written to
// the file by a writer thread of the log's own, in order, a burst in one write: the caller never
// waits for the disk. What the writer has to say (a failing file, the note after an outage)
// reaches the window on the caller's thread, after the lines shown meanwhile. Opening, reopening,
// emptying and closing the file first wait until every line logged before is written, so each
// line lands in the file it was logged for; the destructor writes what waits.
#pragma once

#include "events/EventLogFile.h"
#include "events/EventLogLine.h"
#include "events/LogFileOutage.h"
#include "events/WriterThread.h"
#include "platform/FailureLatch.h"

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

inline constexpr const char* defaultLogFileName = "zb2.log";

class EventLog {
  public:
    // showLine receives every finished line for the log window.
    explicit EventLog(std::function<void(const std::string& line)> showLine);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens the log file (relative to the working directory) for appending, creating it empty
    // when missing. A file that cannot be opened is said once on stderr; the window still gets
    // every line.
    void Open(const std::string& path = defaultLogFileName);
    bool IsOpen() const { return file.IsOpen(); }

    // Shows the line for message in the window and, while the file is open, queues it for the
    // file. When writing starts failing (a full disk), that is said once on stderr and in the
    // window; once the file takes lines again, its first line says how many it could not take
    // and between which times.
    void LogMessage(std::string_view message);

    // Waits until every line logged so far is in the file and the window has what the writer
    // had to say.
    void Flush();

    // Opens the open log file again under its name, which a log rotation has given to a new file
    // (or to none: it is then created). A closed log stays closed.
    void Reopen();

    // Empties the log file: closes it, creates it again empty and logs "Logfile reset.".
    void Reset();

    // Writes what waits, then closes the file.
    void Close();

  private:
    // A line on its way to the file, with the moment it was logged for an outage's summary.
    struct QueuedLine {
        std::string text;
        std::time_t when;
    };

    // Says a failure of the file once on stderr; the next failure is said again only after the
    // file has worked in between.
    void Report(std::error_code error, const char* failedStep);
    // "log file ... could not be <failedStep> (why); ...", to follow "the" or "The".
    std::string Problem(std::error_code error, const char* failedStep) const;
    // On the writer's thread: appends the batch, and goes on past a line the file refuses.
    void Write(std::vector<QueuedLine>& batch);
    // On the writer's thread: writes the outage's summary; the error when the file still fails.
    std::error_code EndOutage(std::time_t now);
    // On the writer's thread: shows line in the window, from the caller's thread.
    void ShowLater(std::string line);
    void Show(const std::string& line);

    std::function<void(const std::string& line)> showLine;
    std::string path = defaultLogFileName;
    EventLogFile file;
    platform::FailureLatch failures;
    LogFileOutage outage;             // the writer's, while it runs
    WriterThread<QueuedLine> writer;  // last: it writes with everything above
};
