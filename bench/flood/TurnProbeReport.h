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

// Waits for a probe line reported after the moment, up to two seconds past it; false when none
// came.
bool WaitForTurnReportAfter(const std::string& outputPath,
                            std::chrono::steady_clock::time_point moment);

// Waits until the probe has reported an interval that began after the moment, so that turns
// before it are not counted in a later interval: the start-up's ports are opened with their
// service names looked up inside one turn, and the ready line comes at its end.
bool WaitForTurnIntervalAfter(const std::string& outputPath,
                              std::chrono::steady_clock::time_point moment);
