#include "outputs/eventsfile/EventsFile.h"

#include "platform/OwnFile.h"

#include <fcntl.h>
#include <unistd.h>

EventsFile::~EventsFile() {
    Close();
}

std::error_code EventsFile::Open(const std::string& path) {
    Close();
    // A new file is its owner's alone: it holds what attackers sent and who was attacked when.
    return platform::OpenOwnFileForAppend(path, O_WRONLY, descriptor, 0600);
}

AppendResult EventsFile::AppendLines(const std::vector<std::string_view>& lines) {
    if (!IsOpen()) {
        return {.error = std::make_error_code(std::errc::bad_file_descriptor)};
    }
    return ::AppendLines(descriptor, lines, "\n");
}

void EventsFile::Close() {
    if (IsOpen()) {
        close(descriptor);
        descriptor = -1;
    }
}
