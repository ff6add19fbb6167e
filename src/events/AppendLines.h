// Appending whole lines to a file opened for appending (O_APPEND), as the log file and the
// events file do: a batch of lines goes to the system in as few writes as it takes, and a line
// the file cannot take whole (a full disk) is taken back, so the file always ends with a whole
// line and the next line never runs into half of one.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

struct AppendResult {
    // The lines at the front of the batch that reached the file whole.
    std::size_t linesWritten = 0;
    // Why the next line could not be written; none when every line was.
    std::error_code error;
};

// Appends each line followed by ending to the file at descriptor.
AppendResult AppendLines(int descriptor, const std::vector<std::string_view>& lines,
                         std::string_view ending);
