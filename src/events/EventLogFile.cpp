// The log file over a plain POSIX file descriptor, written without buffering of our own.
//
// The log is opened in the working directory, which may be one other users can write to (such
// as /tmp), so it is opened by the rules of platform/OwnFile; a file with a second name (a hard
// link) is appended to but never cut or emptied, as that would destroy what is not the log's
// alone.
#include "events/EventLogFile.h"

#include "platform/OwnFile.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char endOfFileMark = 0x1A;
constexpr off_t endOfFileMarkWindow = 128;

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Cuts the user's own file at the first end-of-file mark within its last 128 bytes, if any.
// A file with another name is appended to as it is.
std::error_code CutAtEndOfFileMark(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return LastError();
    }
    if (!platform::IsTheUsersFileAlone(descriptor)) {
        return {};
    }
    const off_t tailStart = std::max<off_t>(0, status.st_size - endOfFileMarkWindow);
    std::array<char, endOfFileMarkWindow> tail{};
    const ssize_t tailLength = pread(descriptor, tail.data(), tail.size(), tailStart);
    if (tailLength < 0) {
        return LastError();
    }
    const auto tailEnd = tail.begin() + tailLength;
    const auto mark = std::find(tail.begin(), tailEnd, endOfFileMark);
    if (mark != tailEnd && ftruncate(descriptor, tailStart + (mark - tail.begin())) != 0) {
        return LastError();
    }
    return {};
}

std::error_code Empty(int descriptor) {
    if (!platform::IsTheUsersFileAlone(descriptor)) {
        return platform::Refused(platform::FileRefusal::notTheUsersFileAlone);
    }
    return ftruncate(descriptor, 0) == 0 ? std::error_code{} : LastError();
}

}  // namespace

EventLogFile::~EventLogFile() {
    Close();
}

std::error_code EventLogFile::OpenForAppend(const std::string& path) {
    return OpenThen(path, CutAtEndOfFileMark);
}

std::error_code EventLogFile::CreateEmpty(const std::string& path) {
    return OpenThen(path, Empty);
}

std::error_code EventLogFile::OpenThen(const std::string& path,
                                       std::error_code (*prepare)(int descriptor)) {
    Close();
    // Read access is needed to look for the end-of-file mark.
    if (const std::error_code error = platform::OpenOwnFileForAppend(path, O_RDWR, descriptor)) {
        return error;
    }
    if (const std::error_code error = prepare(descriptor)) {
        Close();
        return error;
    }
    return {};
}

AppendResult EventLogFile::AppendLines(const std::vector<std::string_view>& lines) {
    if (!IsOpen()) {
        return {.error = std::make_error_code(std::errc::bad_file_descriptor)};
    }
    return ::AppendLines(descriptor, lines, "\r\n");
}

std::error_code EventLogFile::Close() {
    if (!IsOpen()) {
        return {};
    }
    const int closing = descriptor;
    descriptor = -1;
    return close(closing) == 0 ? std::error_code{} : LastError();
}
