// Starting the program that serves a chat-client link service when nobody serves it. A program
// of that name that never serves (a different program, a broken installation) must not be
// started again by every command, so there is at most one start per interval, and none while
// the program started last still runs. The clock is a seam for tests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class DdeServiceStart {
  public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;
    // The least time between two starts.
    static constexpr std::chrono::seconds interval{60};
    // How long a started program is given to start serving.
    static constexpr std::chrono::milliseconds serveWait{3000};

    explicit DdeServiceStart(ClockFunction now = &Clock::now) : now(std::move(now)) {}

    // Starts commandLine (split into an argument vector, double quotes grouping words, the
    // program found on PATH, never run through a shell) when a start is due. True when the
    // program was started now.
    bool StartIfDue(const std::string& commandLine);
    // Within serveWait of the last start that succeeded: its server may still appear.
    bool Awaited() const;

  private:
    bool StartedProgramRuns() const;

    ClockFunction now;
    std::optional<Clock::time_point> lastAttempt;
    std::optional<Clock::time_point> lastStarted;
    long long startedProcess = 0;
};

}  // namespace platform
