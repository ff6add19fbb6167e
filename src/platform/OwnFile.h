// Opening a file the program appends to (its log, its events file) in a directory that other
// users may be able to write to, such as /tmp. Whatever another user planted under the file's
// name must not make the program write into one of its own files, hand its lines to a reader at
// the other end of a FIFO or a socket, or stall on a device: so a symbolic link is followed only
// when it is the user's own in a directory where no other user can have put it, and only a
// regular file owned by the user is used.
#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>

namespace platform {

// Why a file in the place of one of ours is not used.
enum class FileRefusal {
    linkOfAnotherUser = 1,
    linkInSharedDirectory,
    notARegularFile,
    fileOfAnotherUser,
    notTheUsersFileAlone,
};

// The refusal as an error whose message says why ("it is a symbolic link of another user").
std::error_code Refused(FileRefusal refusal);

// Opens path with accessFlags (O_WRONLY or O_RDWR) for appending, creating it with newFileMode
// (before the umask; by default readable by the user alone) when missing. The descriptor is
// non-blocking and closed on exec. Fails with a FileRefusal when the rules above refuse the file,
// and with the system's error otherwise.
std::error_code OpenOwnFileForAppend(const std::string& path, int accessFlags, int& descriptor,
                                     mode_t newFileMode = 0600);

// Creates path, readable by the user alone, when nothing stands there, so that a library that
// makes files readable by everyone (SQLite) finds one of ours; never follows a link.
void CreatePrivateFileIfMissing(const std::string& path);

// True for a regular file owned by the user with no other name (a hard link): one that may be
// cut or emptied without destroying what is not the program's alone.
bool IsTheUsersFileAlone(int descriptor);

}  // namespace platform
