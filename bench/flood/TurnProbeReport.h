// Reads what Zembrik's event-loop probe wrote (ZEMBRIK_TURN_PROBE): lines
// "turn probe: at T longest L", T the steady clock in milliseconds at the end of an interval
// and L the longest lateness of its repeating timer in that interval, in milliseconds.
#pragma once

#include <chrono>
#include <string>

// The longest lateness reported for the intervals that overlap [from, to]; -1 when the output
// holds no probe line for them (a program without the probe).
double LongestTurnMs(const std::string& output, std::chrono::steady_clock::time_point from,
                     std::chrono::steady_clock::time_point to);

// Waits up to two seconds for a probe line reported after the moment; false when none came.
bool WaitForTurnReportAfter(const std::string& outputPath,
                            std::chrono::steady_clock::time_point moment);
