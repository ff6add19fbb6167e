/*
 * Writes the events file through a raw descriptor. Open hands the path and mode 0600 to
 * platform::OpenOwnFileForAppend, AppendLine adds a newline and issues one write, and Close
 * releases the descriptor.
 */
#include "events/EventsFile.h"

#include "platform/OwnFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

}  // namespace

EventsFile::~EventsFile() {
    Close();
}

std::error_code EventsFile::Open(const std::string& path) {
    Close();
    // A new file is its owner's alone: it holds what attackers sent and who was attacked when.
    return platform::OpenOwnFileForAppend(path, O_WRONLY, descriptor, 0600);
}

std::error_code EventsFile::AppendLine(std::string_view line) {
    if (!IsOpen()) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    std::string bytes(line);
    bytes += '\n';
    // The end offset is taken before writing so a short write can be cut back to it; when lseek
    // fails (-1), nothing is cut.
    const off_t lineStart = lseek(descriptor, 0, SEEK_END);
    ssize_t written = 0;
    do {
        written = write(descriptor, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(bytes.size())) {
        return {};
    }
    // A short write that sets no errno is reported as a full disk.
    const std::error_code error =
        written < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
    if (written > 0 && lineStart >= 0) {
        (void)ftruncate(descriptor, lineStart);
    }
    return error;
}

void EventsFile::Close() {
    if (IsOpen()) {
        close(descriptor);
        descriptor = -1;
    }
}
