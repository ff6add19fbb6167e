/*
 * A follower thread, started by the constructor, waits for inotify changes to the file with a 50
 * ms poll limit. It then reads everything appended since its last read and records each complete
 * line containing the pattern with the time it was read. Other threads read the count, wait on the
 * condition variable for it to grow, or copy the arrivals under the mutex.
 */
#include "LogTail.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

LogTail::LogTail(std::string path, std::string pattern)
    : path(std::move(path)), pattern(std::move(pattern)) {
    file = open(this->path.c_str(), O_RDONLY | O_CLOEXEC);
    notifier = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (file < 0 || notifier < 0 ||
        inotify_add_watch(notifier, this->path.c_str(), IN_MODIFY) < 0) {
        throw std::runtime_error("cannot follow " + this->path);
    }
    // Reading starts at the end of the file as it was when opened, so earlier lines are never
    // reported.
    lseek(file, 0, SEEK_END);
    // The thread starts last, once file and notifier are valid; because stopping is polled, the
    // destructor's join waits about one 50 ms poll at most.
    follower = std::thread([this] { Follow(); });
}

LogTail::~LogTail() {
    stopping = true;
    follower.join();
    close(notifier);
    close(file);
}

void LogTail::Follow() {
    std::string partial;
    while (!stopping) {
        pollfd changed{notifier, POLLIN, 0};
        // Inotify events are only drained; new lines are read after every poll, with or without an
        // event.
        if (poll(&changed, 1, 50) == 1) {
            char events[4096];
            while (read(notifier, events, sizeof events) > 0) {
            }
        }
        ReadNewLines(partial);
    }
}

void LogTail::ReadNewLines(std::string& partial) {
    char buffer[65536];
    ssize_t count;
    while ((count = read(file, buffer, sizeof buffer)) > 0) {
        partial.append(buffer, static_cast<std::size_t>(count));
    }
    const Clock::time_point now = Clock::now();
    std::vector<Arrival> found;
    std::size_t lineStart = 0;
    for (std::size_t end; (end = partial.find('\n', lineStart)) != std::string::npos;
         lineStart = end + 1) {
        // An empty pattern matches every line.
        const std::string_view line(partial.data() + lineStart, end - lineStart);
        if (line.find(pattern) != std::string_view::npos) {
            found.push_back({now, std::string(line)});
        }
    }
    // The unfinished text after the last newline is kept and completed by the next read.
    partial.erase(0, lineStart);
    if (!found.empty()) {
        {
            std::lock_guard guard(lock);
            arrivals.insert(arrivals.end(), found.begin(), found.end());
            // matched is raised under the lock, so a waiter checking its predicate under the same
            // lock cannot miss this notify.
            matched += static_cast<long>(found.size());
        }
        progressed.notify_all();
    }
}

long LogTail::WaitForMoreThan(long count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    // Returns the count at wake-up; it equals count when the limit passed with no new match.
    progressed.wait_for(guard, limit, [&] { return matched.load() > count; });
    return matched.load();
}

std::vector<LogTail::Arrival> LogTail::Arrivals() {
    std::lock_guard guard(lock);
    return arrivals;
}
