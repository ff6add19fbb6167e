// The lines the log file could not take while writing to it failed (a full disk, say): how many,
// why, and when the first and the last came, so that once the file works again it can say
// itself what it is missing.
#pragma once

#include <ctime>
#include <string>
#include <system_error>

class LogFileOutage {
  public:
    // Notes a line that could not be written at when, for error. True for the first line of an
    // outage: the failure worth saying.
    bool NoteLost(std::time_t when, std::error_code error);
    bool Active() const { return lostLines > 0; }
    // The message that tells of the lines lost, such as "3 log lines could not be written to
    // this file between 12/13/26 08:50:01 GMT and 12/13/26 08:52:13 GMT (No space left on
    // device)."
    std::string Summary() const;
    // The file works again and has taken the summary.
    void End() { lostLines = 0; }

  private:
    long lostLines = 0;
    std::time_t firstLost = 0;
    std::time_t lastLost = 0;
    std::error_code firstError;
};
