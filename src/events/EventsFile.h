// The open events file: appended one whole line at a time, each line with a single write that
// goes straight to the system, so readers (a log shipper following the file) see every line at
// once and never half of one. Owns its file descriptor.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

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

    // Appends line and a line feed. A write that fails or stops short (a full disk) is taken
    // back, so the file keeps ending with a whole line.
    std::error_code AppendLine(std::string_view line);

    void Close();

  private:
    int descriptor = -1;
};
