// Follows a growing log file from its current end and notes the moment each new line that
// contains a pattern appears, so the flood can tell which attacks have been reported and when.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogTail {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts following path (which must exist) from its end.
    LogTail(std::string path, std::string pattern);
    ~LogTail();
    LogTail(const LogTail&) = delete;
    LogTail& operator=(const LogTail&) = delete;

    long Matched() const { return matched.load(); }
    // Waits until more than count lines matched or the limit passed; returns Matched().
    long WaitForMoreThan(long count, std::chrono::milliseconds limit);
    struct Arrival {
        Clock::time_point time;
        std::string line;
    };
    // The matched lines with the moment each was seen, in order.
    std::vector<Arrival> Arrivals();

  private:
    void Follow();
    void ReadNewLines(std::string& partial);

    const std::string path;
    const std::string pattern;
    int file = -1;
    int notifier = -1;
    std::atomic<bool> stopping{false};
    std::atomic<long> matched{0};
    std::mutex lock;
    std::condition_variable progressed;
    std::vector<Arrival> arrivals;
    std::thread follower;
};
