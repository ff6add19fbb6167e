// Writes the metrics file for the node exporter's textfile collector: "zembrik.prom" in the
// directory given, replaced atomically (a temporary file beside it, then a rename), so the
// exporter never reads half a file. Writing happens on a worker thread, so a slow or hung disk
// never holds up the watch; only the newest text waits, older ones are dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

class MetricsFile {
  public:
    static constexpr const char* fileName = "zembrik.prom";

    MetricsFile();
    // Waits a short while for the last text to be written, then leaves the worker to finish it.
    ~MetricsFile();
    MetricsFile(const MetricsFile&) = delete;
    MetricsFile& operator=(const MetricsFile&) = delete;

    // Queues text for the file in directory, replacing a text still waiting.
    void Write(const std::string& directory, const std::string& text);
    // Waits until nothing is left to write, at most for timeout; false when it timed out.
    bool Flush(std::chrono::milliseconds timeout);

    // The failures of past writes since the start, and the latest write's error (none after a
    // success).
    std::uint64_t Failures() const;
    std::error_code LastError() const;

    // Writes text to directory/zembrik.prom atomically, in the calling thread.
    static std::error_code WriteAtomically(const std::string& directory, const std::string& text);

  private:
    // Shared with the worker, which may outlive this object by the time a hung write takes.
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable done;
        std::optional<std::pair<std::string, std::string>> pending;  // directory, text
        bool writing = false;
        bool stopping = false;
        std::uint64_t failures = 0;
        std::error_code lastError;
    };
    static void Work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared;
    std::thread worker;
};
