/*
 * Counts the log lines lost while the file fails and words them as one summary, with time stamps
 * in the log's own format.
 */
#include "events/LogFileOutage.h"

#include "events/EventLogLine.h"

namespace {

// A moment as the log's own time stamps show it.
std::string StampText(std::time_t when) {
    return LocalDateTimeText(when) + " " + TimeZoneText(when);
}

}  // namespace

bool LogFileOutage::NoteLost(std::time_t when, std::error_code error) {
    const bool first = !Active();
    // Only the first lost line records the start and the error; later ones only move lastLost.
    if (first) {
        firstLost = when;
        firstError = error;
    }
    ++lostLines;
    lastLost = when;
    return first;
}

std::string LogFileOutage::Summary() const {
    return std::to_string(lostLines) + (lostLines == 1 ? " log line" : " log lines") +
           " could not be written to this file between " + StampText(firstLost) + " and " +
           StampText(lastLost) + " (" + firstError.message() + ").";
}
