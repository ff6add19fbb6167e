/*
 * Joins a batch into one buffer and writes it until done or until a write fails. On failure it
 * counts the whole lines that reached the file and truncates any partial line after them.
 */
#include "events/AppendLines.h"

#include <cerrno>
#include <string>

#include <unistd.h>

AppendResult AppendLines(int descriptor, const std::vector<std::string_view>& lines,
                         std::string_view ending) {
    std::string bytes;
    for (const std::string_view line : lines) {
        bytes.append(line).append(ending);
    }
    std::size_t done = 0;
    std::error_code error;
    // A short write carries on from where it stopped, and EINTR simply retries. A zero-byte write
    // would otherwise loop forever, so it counts as an I/O error.
    while (done < bytes.size() && !error) {
        const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0) {
            error = std::make_error_code(std::errc::io_error);
        } else if (errno != EINTR) {
            error = {errno, std::generic_category()};
        }
    }
    AppendResult result{.error = error};
    if (!error) {
        result.linesWritten = lines.size();
        return result;
    }
    // Count the whole lines that made it; the bytes of the next one are taken back.
    std::size_t wholeBytes = 0;
    // For example, with lines "ab" and "cd", ending "\n" and done = 4, "ab\n" fits whole:
    // linesWritten becomes 1, wholeBytes 3, and the one byte "c" is cut off.
    while (wholeBytes + lines[result.linesWritten].size() + ending.size() <= done) {
        wholeBytes += lines[result.linesWritten].size() + ending.size();
        ++result.linesWritten;
    }
    if (done > wholeBytes) {
        // With O_APPEND the file offset is just past our last byte.
        const off_t end = lseek(descriptor, 0, SEEK_CUR);
        if (end >= 0) {
            (void)ftruncate(descriptor, end - static_cast<off_t>(done - wholeBytes));
        }
    }
    return result;
}
