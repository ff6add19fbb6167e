// The event log: every event the program reports becomes one time-stamped line, shown in the
// log window and appended to "zb2.log". Runs without widgets; the window is reached through the
// showLine function given at construction.
#pragma once

#include "platform/FailureLatch.h"
#include "events/EventLogFile.h"
#include "events/EventLogLine.h"
#include "events/LogFileOutage.h"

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

    // Opens the log file (relative to the working directory) for appending, creating it empty
    // when missing. A file that cannot be opened is said once on stderr; the window still gets
    // every line.
    void Open(const std::string& path = defaultLogFileName);
    bool IsOpen() const { return file.IsOpen(); }

    // Shows the line for message in the window and, while the file is open, appends it there.
    // When writing starts failing (a full disk), that is said once on stderr and in the window;
    // once the file takes lines again, its first line says how many it could not take and
    // between which times.
    void LogMessage(std::string_view message);

    // Opens the open log file again under its name, which a log rotation has given to a new file
    // (or to none: it is then created). A closed log stays closed.
    void Reopen();

    // Empties the log file: closes it, creates it again empty and logs "Logfile reset.".
    void Reset();

    // The file is unbuffered, so closing is all a flush needs.
    void Close();

  private:
    // Says a failure of the file once on stderr; the next failure is said again only after the
    // file has worked in between.
    void Report(std::error_code error, const char* failedStep);
    // "log file ... could not be <failedStep> (why); ...", to follow "the" or "The".
    std::string Problem(std::error_code error, const char* failedStep) const;
    // Writes the outage's summary; the error when the file still fails.
    std::error_code EndOutage(std::time_t now);
    void Show(const std::string& line);

    std::function<void(const std::string& line)> showLine;
    std::string path = defaultLogFileName;
    EventLogFile file;
    platform::FailureLatch failures;
    LogFileOutage outage;
};
