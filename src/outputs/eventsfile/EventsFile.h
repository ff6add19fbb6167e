// The open events file: appended whole lines at a time with writes that go straight to the
// system, so readers (a log shipper following the file) see every line at once and never half
// of one. Owns its file descriptor.
#pragma once

#include "events/AppendLines.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class EventsFile {
  public:
    EventsFile() = default;
    ~EventsFile();
    EventsFile(const EventsFile&) = delete;
    EventsFile& operator=(const EventsFile&) = delete;

    // Opens path for appending, creating it when missing. What another user may have planted
    // at path (a link, a FIFO, a file of theirs) is refused by the rules of
    // platform::OpenOwnFileForAppend, as the log's place is.
    std::error_code Open(const std::string& path);
    bool IsOpen() const { return descriptor >= 0; }

    // Appends each line and a line feed. A line the file cannot take whole (a full disk) is
    // taken back, so the file keeps ending with a whole line.
    AppendResult AppendLines(const std::vector<std::string_view>& lines);

    void Close();

  private:
    int descriptor = -1;
};
