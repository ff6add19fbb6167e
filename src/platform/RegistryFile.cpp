#include "platform/RegistryFile.h"

#include "platform/RegistryText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Ours holds a few kilobytes; anything this large is not a registry file, and reading it whole
// would only waste memory.
constexpr std::int64_t largestFileSize = 1 << 20;
constexpr int damagedCopyNames = 1000;
// A save writes its temporary file within moments; one this old was left by a killed program.
constexpr std::time_t staleTemporaryFileSeconds = 60;
constexpr std::string_view temporarySuffix = ".XXXXXX";  // as mkostemp wants it

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd; }
    bool Valid() const { return fd >= 0; }
    // Closes now, returning what close returned: a delayed write error shows up here.
    int Close() { return ::close(std::exchange(fd, -1)); }

  private:
    int fd;
};

// Removes a temporary file unless it was committed.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path(std::move(path)) {}
    ~TemporaryFile() {
        if (!committed) {
            ::unlink(path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return path; }
    void Commit() { committed = true; }

  private:
    std::string path;
    bool committed = false;
};

// Where a chain of symbolic links ends, even when nothing is there yet.
fs::path FollowLinks(fs::path path) {
    constexpr int mostLinks = 40;  // as the kernel allows, so a loop of links ends
    for (int n = 0; n < mostLinks && fs::is_symlink(path); ++n) {
        const fs::path target = fs::read_symlink(path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// True for base followed by the suffix mkostemp made of temporarySuffix: a dot and six letters
// or digits.
bool IsTemporaryNameOf(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + temporarySuffix.size() || !name.starts_with(base) ||
        name[base.size()] != '.') {
        return false;
    }
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
}

bool IsStaleFileOfOurs(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid() &&
           std::time(nullptr) - status.st_mtime >= staleTemporaryFileSeconds;
}

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void WriteAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            ThrowErrno("cannot write " + path);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Makes the rename itself durable. Not every file system can sync a directory, and the new
// file is in place either way, so a failure here is not reported.
void SyncDirectory(const fs::path& directory) {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        ::fsync(fd.Get());
    }
}

RegistryFileContents Unreadable(const std::string& reason) {
    return {{}, "could not be read (" + reason + ")", "starting with the defaults"};
}

std::string DamagedLines(const std::vector<RegistryTextProblem>& problems) {
    const RegistryTextProblem& first = problems.front();
    std::string text = "is damaged (line " + std::to_string(first.line) + ": " + first.what;
    if (problems.size() > 1) {
        text += "; " + std::to_string(problems.size()) + " bad lines in all";
    }
    return text + ")";
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {true,
            static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

RegistryFileContents ReadRegistryFile(const std::string& path) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the start.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid()) {
        return errno == ENOENT ? RegistryFileContents{} : Unreadable(std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        return Unreadable(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Unreadable(S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    if (status.st_size > largestFileSize) {
        return Unreadable("larger than a settings file can be");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Unreadable(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::int64_t>(text.size()) > largestFileSize) {
            return Unreadable("larger than a settings file can be");
        }
    }
    if (text.find('\0') != std::string::npos) {
        return Unreadable("not a text file");
    }
    ParsedRegistryText parsed = ParseRegistryText(text);
    RegistryFileContents contents{std::move(parsed.image), {}, {}};
    if (!parsed.problems.empty()) {
        contents.fault = DamagedLines(parsed.problems);
        contents.consequence =
            "those lines are skipped and the settings in them take their defaults";
    }
    return contents;
}

void CreateFileDirectory(const std::string& path) {
    const fs::path directory = fs::path(path).parent_path();
    if (!directory.empty()) {
        fs::create_directories(directory);
    }
}

std::string KeepDamagedCopy(const std::string& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        return {};
    }
    const fs::file_status status = fs::status(path, error);  // of the target, as copied
    if (!fs::is_regular_file(status)) {
        throw std::runtime_error(fs::is_directory(status) ? std::strerror(EISDIR)
                                                          : "not a regular file");
    }
    for (int n = 0; n < damagedCopyNames; ++n) {
        std::string copy = path + ".damaged";
        if (n > 0) {
            copy += '.';
            copy += std::to_string(n);
        }
        if (!fs::exists(fs::symlink_status(copy, error))) {
            if (!fs::copy_file(path, copy, fs::copy_options::none, error)) {
                throw std::runtime_error(error.message());
            }
            return copy;
        }
    }
    throw std::runtime_error("no free name for a copy");
}

void RemoveStaleTemporaryFiles(const std::string& path) {
    try {
        const fs::path target = FollowLinks(path);
        const std::string base = target.filename().string();
        std::error_code error;
        for (fs::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
             entry.increment(error)) {
            const fs::path& candidate = entry->path();
            if (IsTemporaryNameOf(candidate.filename().string(), base) &&
                IsStaleFileOfOurs(candidate)) {
                ::unlink(candidate.c_str());
            }
        }
    } catch (const std::exception&) {
        // Leftovers only take a little room; they must never stop the start.
    }
}

void ReplaceFile(const std::string& path, std::string_view text) {
    const fs::path target = FollowLinks(path);
    std::string pattern = target.string() + std::string(temporarySuffix);
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        ThrowErrno("cannot create a file beside " + target.string());
    }
    TemporaryFile temporary(pattern);
    WriteAll(fd.Get(), text, temporary.Path());
    if (::fsync(fd.Get()) != 0) {
        ThrowErrno("cannot sync " + temporary.Path());
    }
    if (fd.Close() != 0) {
        ThrowErrno("cannot write " + temporary.Path());
    }
    if (::rename(temporary.Path().c_str(), target.c_str()) != 0) {
        ThrowErrno("cannot replace " + target.string());
    }
    temporary.Commit();
    SyncDirectory(target.parent_path());
}

}  // namespace platform
