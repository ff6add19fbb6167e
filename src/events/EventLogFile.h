// The open log file "zb2.log": appended whole lines at a time and readable by other programs
// (a viewer) while it is open. Owns its file descriptor.
#pragma once

#include "events/AppendLines.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class EventLogFile {
  public:
    EventLogFile() = default;
    ~EventLogFile();
    EventLogFile(const EventLogFile&) = delete;
    EventLogFile& operator=(const EventLogFile&) = delete;

    // Opens path for appending, creating it empty when missing. An existing file of the user's
    // alone is first cut at the first end-of-file mark (Ctrl+Z, 0x1A) within its last 128
    // bytes, which older writers left at the end. What another user may have planted at path
    // is refused by the rules of platform::OpenOwnFileForAppend.
    std::error_code OpenForAppend(const std::string& path);
    // Opens path as a new empty file, discarding what it held; refused, like a link, for a
    // regular file that is not the user's alone.
    std::error_code CreateEmpty(const std::string& path);
    bool IsOpen() const { return descriptor >= 0; }

    // Appends each line and CR LF, in one write when the system takes it whole. A line reaches
    // the file whole or not at all, so a full disk never leaves half a line for the next one to
    // run into. The bytes go straight to the system, so readers see every line at once.
    AppendResult AppendLines(const std::vector<std::string_view>& lines);

    std::error_code Close();

  private:
    // Opens path, then readies the open file with prepare (cut or empty it).
    std::error_code OpenThen(const std::string& path, std::error_code (*prepare)(int descriptor));

    int descriptor = -1;
};
