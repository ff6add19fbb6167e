// The registry file on disk: reading it without ever failing (a file that cannot be used is
// described for the user and read as far as it can be), replacing it atomically, and keeping
// a damaged file as a copy beside it before it is replaced.
#pragma once

#include "platform/RegistryImage.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Tells whether the file changed on disk since it was last read or written.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity IdentifyFile(const std::string& path);

struct RegistryFileContents {
    RegistryImage image;
    // Why the file could not be used whole, in words for the user to follow "Settings file
    // PATH " ("could not be read (not a text file)", "is damaged (line 3: ...)"); empty when it
    // was sound or missing. A file with a fault is kept as a copy before it is replaced.
    std::string fault;
    // What the image made of such a file holds, for a warning at start-up to follow the fault.
    std::string consequence;
};

// A missing file reads as empty. An unreadable file, or one that is not text, reads as empty
// with a fault; a text file with some unreadable lines keeps its good lines.
RegistryFileContents ReadRegistryFile(const std::string& path);

// Creates the directory the file lives in, when missing. Throws std::system_error.
void CreateFileDirectory(const std::string& path);

// Copies the file beside itself under the first free name of path.damaged, path.damaged.1, ...,
// so an earlier copy is never overwritten. Returns the copy's name, or an empty text when there
// is no file to keep. Throws std::runtime_error whose text is only the reason, for the user.
std::string KeepDamagedCopy(const std::string& path);

// Removes the temporary files that ReplaceFile left beside the file (or its link's target) when
// the program was killed during a save: regular files of ours named exactly like them and old
// enough that no save can still be writing them. Anything else, and any failure, is let be.
void RemoveStaleTemporaryFiles(const std::string& path);

// Replaces the file (the target, when path is a symbolic link) with text, so that after a crash
// it holds either the old or the new text in full: a temporary file beside it is written,
// synced and renamed over it. Nothing is left behind on failure. Throws std::system_error.
void ReplaceFile(const std::string& path, std::string_view text);

}  // namespace platform
