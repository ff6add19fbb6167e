// The log file over a plain POSIX file descriptor, written without buffering of our own.
//
// The log is opened in the working directory, which may be one other users can write to (such
// as /tmp). A symbolic link planted there as "zb2.log" would make the program write into, cut or
// empty a file of the user's, so such a link is not followed, and only a regular file that is
// the user's alone (owned by the user, with no other name) is ever cut or emptied.
#include "watch/EventLogFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char endOfFileMark = 0x1A;
constexpr off_t endOfFileMarkWindow = 128;
constexpr int openFlags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Why a file in the log's place is not used.
enum class Refusal {
    linkOfAnotherUser = 1,
    linkInSharedDirectory,
    notTheUsersFileAlone,
};

class RefusalCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "log file"; }
    std::string message(int refusal) const override {
        switch (static_cast<Refusal>(refusal)) {
            case Refusal::linkOfAnotherUser:
                return "it is a symbolic link of another user";
            case Refusal::linkInSharedDirectory:
                return "it is a symbolic link in a directory every user may write to";
            case Refusal::notTheUsersFileAlone:
                return "it is not a file of this user alone, so it is not emptied";
        }
        return "refused";
    }
};

std::error_code Refused(Refusal refusal) {
    static const RefusalCategory category;
    return {static_cast<int>(refusal), category};
}

// After opening path without following a link failed with openError: nothing when path is a
// symbolic link that may be followed (the user's own, in a directory where no other user can
// have put it), why not when it may not, and openError when path is no link. The link is
// judged as it stands, so a link that leads nowhere (and would be created through) is refused
// all the same.
std::error_code CheckLinkMayBeFollowed(const std::string& path, std::error_code openError) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return openError;
    }
    if (link.st_uid != geteuid()) {
        return Refused(Refusal::linkOfAnotherUser);
    }
    const std::string directory = std::filesystem::path(path).parent_path();
    struct stat status {};
    if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0) {
        return LastError();
    }
    if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) != 0) {
        return Refused(Refusal::linkInSharedDirectory);
    }
    return {};
}

bool IsTheUsersFileAlone(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_nlink == 1;
}

// Cuts the user's own file at the first end-of-file mark within its last 128 bytes, if any.
// Other files (a FIFO, a file with another name or owner) are appended to as they are.
std::error_code CutAtEndOfFileMark(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return LastError();
    }
    if (!IsTheUsersFileAlone(status)) {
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

// Empties the user's own regular file; a FIFO or device has nothing to empty.
std::error_code Empty(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return LastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return {};
    }
    if (!IsTheUsersFileAlone(status)) {
        return Refused(Refusal::notTheUsersFileAlone);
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
    // Read access is needed to look for the end-of-file mark. Non-blocking, so that a FIFO put
    // in the log's place can never stall the program that writes to it.
    descriptor = open(path.c_str(), openFlags | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        // A link fails with ELOOP, or with EACCES where the kernel protects sticky directories.
        if (const std::error_code refusal = CheckLinkMayBeFollowed(path, LastError())) {
            return refusal;
        }
        descriptor = open(path.c_str(), openFlags, 0644);
    }
    if (descriptor < 0) {
        return LastError();
    }
    if (const std::error_code error = prepare(descriptor)) {
        Close();
        return error;
    }
    return {};
}

std::error_code EventLogFile::AppendLine(std::string_view line) {
    if (!IsOpen()) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    std::string bytes(line);
    bytes += "\r\n";
    const off_t lineStart = lseek(descriptor, 0, SEEK_END);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t written = write(descriptor, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const std::error_code error =
                written < 0 ? LastError() : std::make_error_code(std::errc::io_error);
            if (rest.size() != bytes.size() && lineStart >= 0) {
                // Take back the part already written, so the next line starts a line of its own.
                (void)ftruncate(descriptor, lineStart);
            }
            return error;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code EventLogFile::Close() {
    if (!IsOpen()) {
        return {};
    }
    const int closing = descriptor;
    descriptor = -1;
    return close(closing) == 0 ? std::error_code{} : LastError();
}
