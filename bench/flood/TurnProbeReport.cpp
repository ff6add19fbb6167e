/*
 * Parses the probe's lines "turn probe: at T longest L". It keeps the largest L over a span of
 * time, or polls the output file until a line at or after a given moment appears. T is compared
 * with the steady clock's time since its epoch, in milliseconds.
 */
#include "TurnProbeReport.h"

#include "Loopback.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

// The probe's interval: a line at T covers (T - interval, T].
constexpr double intervalMs = 1000;

double MillisecondsOf(std::chrono::steady_clock::time_point moment) {
    return std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
}

struct ProbeLine {
    double atMs = 0;
    double longestMs = 0;
};

// Only a line with this prefix and both numbers counts.
bool ParseProbeLine(const std::string& line, ProbeLine& parsed) {
    return std::sscanf(line.c_str(), "turn probe: at %lf longest %lf", &parsed.atMs,
                       &parsed.longestMs) == 2;
}

}  // namespace

double LongestTurnMs(const std::string& output, std::chrono::steady_clock::time_point from,
                     std::chrono::steady_clock::time_point to) {
    // Stays -1 when no line qualifies.
    double longest = -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        ProbeLine probe;
        // A line at T counts when (T - 1000, T] meets the span. With from at 5000 ms and to at
        // 7200 ms, lines at 5001 and 8199 count; lines at 5000 and 8200 do not.
        if (ParseProbeLine(line, probe) && probe.atMs > MillisecondsOf(from) &&
            probe.atMs - intervalMs < MillisecondsOf(to)) {
            longest = std::max(longest, probe.longestMs);
        }
    }
    return longest;
}

bool WaitForTurnReportAfter(const std::string& outputPath,
                            std::chrono::steady_clock::time_point moment) {
    // The deadline is two seconds past the moment, or past now if the moment is already over.
    const auto deadline =
        std::max(std::chrono::steady_clock::now(), moment) + std::chrono::seconds(2);
    // do-while: the file is read at least once, even past the deadline, then reread whole every 50
    // ms.
    do {
        std::istringstream lines(ReadWhole(outputPath));
        for (std::string line; std::getline(lines, line);) {
            ProbeLine probe;
            if (ParseProbeLine(line, probe) && probe.atMs >= MillisecondsOf(moment)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool WaitForTurnIntervalAfter(const std::string& outputPath,
                              std::chrono::steady_clock::time_point moment) {
    // Asks for T >= moment + 1000 ms, so the interval (T - 1000, T] starts at or after the moment.
    return WaitForTurnReportAfter(
        outputPath, moment + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double, std::milli>(intervalMs)));
}
