#include "platform/OwnFile.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

class RefusalCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "own file"; }
    std::string message(int refusal) const override {
        switch (static_cast<FileRefusal>(refusal)) {
            case FileRefusal::linkOfAnotherUser:
                return "it is a symbolic link of another user";
            case FileRefusal::linkInSharedDirectory:
                return "it is a symbolic link in a directory every user may write to";
            case FileRefusal::notARegularFile:
                return "it is not a regular file but a FIFO, socket or device";
            case FileRefusal::fileOfAnotherUser:
                return "it is a file of another user";
            case FileRefusal::notTheUsersFileAlone:
                return "it is not a file of this user alone, so it is not emptied";
        }
        return "refused";
    }
};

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
        return Refused(FileRefusal::linkOfAnotherUser);
    }
    const std::string directory = std::filesystem::path(path).parent_path();
    struct stat status {};
    if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0) {
        return LastError();
    }
    if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) != 0) {
        return Refused(FileRefusal::linkInSharedDirectory);
    }
    return {};
}

std::error_code CheckOwnRegularFile(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        return Refused(FileRefusal::notARegularFile);
    }
    if (status.st_uid != geteuid()) {
        return Refused(FileRefusal::fileOfAnotherUser);
    }
    return {};
}

// What stands at path is judged before it is opened: opening a device can act on it (a tape
// rewinds), and the kernel's own protection of sticky directories may refuse another user's
// file with a less telling error. The check after opening covers a file swapped in between,
// and what a link leads to.
std::error_code CheckBeforeOpening(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
        return {};  // missing (created below), or a link judged below
    }
    return CheckOwnRegularFile(status);
}

}  // namespace

std::error_code Refused(FileRefusal refusal) {
    static const RefusalCategory category;
    return {static_cast<int>(refusal), category};
}

std::error_code OpenOwnFileForAppend(const std::string& path, int accessFlags, int& descriptor,
                                     mode_t newFileMode) {
    descriptor = -1;
    // Non-blocking, so that whatever is found in the file's place cannot stall the opening.
    const int flags = accessFlags | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    if (const std::error_code error = CheckBeforeOpening(path)) {
        return error;
    }
    int opened = open(path.c_str(), flags | O_NOFOLLOW, newFileMode);
    if (opened < 0) {
        // A link fails with ELOOP, or with EACCES where the kernel protects sticky directories.
        if (const std::error_code refusal = CheckLinkMayBeFollowed(path, LastError())) {
            return refusal;
        }
        opened = open(path.c_str(), flags, newFileMode);
    }
    if (opened < 0) {
        return LastError();
    }
    struct stat status {};
    std::error_code error = fstat(opened, &status) == 0 ? CheckOwnRegularFile(status) : LastError();
    if (error) {
        close(opened);
        return error;
    }
    descriptor = opened;
    return {};
}

void CreatePrivateFileIfMissing(const std::string& path) {
    const int created =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created >= 0) {
        close(created);
    }
}

bool IsTheUsersFileAlone(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == geteuid() && status.st_nlink == 1;
}

}  // namespace platform
