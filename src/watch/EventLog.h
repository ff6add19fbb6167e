// The event log: every event the program reports becomes one time-stamped line, shown in the
// log window and appended to "zb2.log". Runs without widgets; the window is reached through the
// showLine function given at construction.
#pragma once

#include "platform/FailureLatch.h"
#include "watch/EventLogFile.h"
#include "watch/EventLogLine.h"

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

    std::function<void(const std::string& line)> showLine;
    std::string path = defaultLogFileName;
    EventLogFile file;
    platform::FailureLatch failures;
};
