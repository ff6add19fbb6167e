/*
 * One worker thread takes the single pending directory and text from Shared, writes them with
 * WriteAtomically outside the lock, then records the outcome and wakes Flush. Write replaces
 * whatever still waits, Flush waits on done until nothing is pending or being written, and the
 * destructor flushes briefly, sets stopping and detaches the worker.
 */
#include "outputs/metrics/MetricsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

std::error_code LastSystemError() {
    return {errno, std::system_category()};
}

}  // namespace

// shared is declared before worker, so it is built first and the thread starts with a live copy of
// the pointer.
MetricsFile::MetricsFile() : shared(std::make_shared<Shared>()), worker(Work, shared) {}

MetricsFile::~MetricsFile() {
    Flush(std::chrono::seconds(2));
    {
        std::lock_guard guard(shared->lock);
        shared->stopping = true;
    }
    shared->wake.notify_one();
    // A write stuck on a hung disk must not hold up the exit; the worker owns what it uses.
    worker.detach();
}

void MetricsFile::Write(const std::string& directory, const std::string& text) {
    {
        std::lock_guard guard(shared->lock);
        shared->pending.emplace(directory, text);
    }
    shared->wake.notify_one();
}

bool MetricsFile::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock guard(shared->lock);
    return shared->done.wait_for(guard, timeout,
                                 [this] { return !shared->pending && !shared->writing; });
}

std::uint64_t MetricsFile::Failures() const {
    std::lock_guard guard(shared->lock);
    return shared->failures;
}

std::error_code MetricsFile::LastError() const {
    std::lock_guard guard(shared->lock);
    return shared->lastError;
}

void MetricsFile::Work(std::shared_ptr<Shared> shared) {
    std::unique_lock guard(shared->lock);
    for (;;) {
        // With stopping set and a text still pending, the loop writes that text first; only an
        // empty slot ends it.
        shared->wake.wait(guard, [&] { return shared->pending || shared->stopping; });
        if (!shared->pending) {
            return;
        }
        // Taken out and reset before unlocking, so a Write during the slow write fills pending
        // anew instead of changing this one.
        const auto [directory, text] = std::move(*shared->pending);
        shared->pending.reset();
        // writing covers the time between pending being cleared and the outcome being stored, so
        // Flush cannot return mid-write.
        shared->writing = true;
        guard.unlock();
        const std::error_code error = WriteAtomically(directory, text);
        guard.lock();
        shared->writing = false;
        shared->lastError = error;
        // A success adds nothing and stores an empty error code.
        shared->failures += error ? 1 : 0;
        shared->done.notify_all();
    }
}

std::error_code MetricsFile::WriteAtomically(const std::string& directory,
                                             const std::string& text) {
    const std::string target = directory + "/" + fileName;
    // The collector reads only names ending in ".prom", so it never sees the temporary file.
    std::string temporary = target + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    // mkostemp replaces the six X's in place, so it needs a writable NUL-terminated buffer rather
    // than the string's own data.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return LastSystemError();
    }
    temporary = name.data();
    // mkostemp makes the file 0600; the exporter usually runs as another user.
    std::error_code error;
    if (fchmod(fd, 0644) != 0) {
        error = LastSystemError();
    }
    // A short write resumes at written, and an interrupted one (EINTR) is retried.
    for (std::size_t written = 0; !error && written < text.size();) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR) {
            error = LastSystemError();
        } else if (count > 0) {
            written += static_cast<std::size_t>(count);
        }
    }
    // The file is closed even after an error, but a close error counts only when nothing failed
    // before.
    if (::close(fd) != 0 && !error) {
        error = LastSystemError();
    }
    // Renaming within one directory replaces the target in one step.
    if (!error && std::rename(temporary.c_str(), target.c_str()) != 0) {
        error = LastSystemError();
    }
    // Any failure, including fchmod or rename, removes the temporary file.
    if (error) {
        ::unlink(temporary.c_str());
    }
    return error;
}
