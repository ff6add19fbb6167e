/*
 * Formats microsecond timestamps since the epoch in the clock's zone through gmtime_r or
 * localtime_r, and reads the zone's offset from tm_gmtoff. Each method converts its own moment, so
 * a local offset follows the rules in force at that moment; a moment the C library cannot convert
 * yields an empty text or a zero offset.
 */
#include "history/HistoryClock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr std::int64_t microsecondsPerSecond = 1000 * 1000;

std::int64_t FloorDivision(std::int64_t value, std::int64_t divisor) {
    // Rounds toward minus infinity so moments before the epoch land in the right second: -1 µs
    // gives 0 - 1 = -1, not 0.
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The broken-down time of the moment in the zone; false when the C library cannot convert it.
bool Broken(HistoryClock::Zone zone, std::int64_t microseconds, std::tm& time) {
    const std::time_t seconds =
        static_cast<std::time_t>(FloorDivision(microseconds, microsecondsPerSecond));
    return zone == HistoryClock::Zone::Utc ? gmtime_r(&seconds, &time) != nullptr
                                           : localtime_r(&seconds, &time) != nullptr;
}

}  // namespace

std::string HistoryClock::PersonText(std::int64_t microseconds) const {
    std::tm time{};
    if (!Broken(zone, microseconds, time)) {
        return {};
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &time);
    return std::string(text, length);
}

std::string HistoryClock::MachineText(std::int64_t microseconds) const {
    std::tm time{};
    if (!Broken(zone, microseconds, time)) {
        return {};
    }
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &time);
    // Floor division keeps the fraction within 0 to 999999: -1 µs gives ".999999" after 23:59:59
    // of the previous second.
    const long fraction = static_cast<long>(
        microseconds - FloorDivision(microseconds, microsecondsPerSecond) * microsecondsPerSecond);
    length += std::snprintf(text + length, sizeof text - length, ".%06ld", fraction);
    if (zone == Zone::Utc) {
        return std::string(text, length) + "Z";
    }
    // tm_gmtoff is seconds east of UTC, truncated to whole minutes: 3600 gives "+01:00", -16200
    // gives "-04:30".
    const long offsetMinutes = time.tm_gmtoff / 60;
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld",
                  offsetMinutes < 0 ? '-' : '+', std::labs(offsetMinutes) / 60,
                  std::labs(offsetMinutes) % 60);
    return text;
}

std::string HistoryClock::ZoneText(std::int64_t microseconds) const {
    // 60000000 µs per minute; an offset of 3600000000 µs gives 60 minutes and "GMT+0100", and a
    // local zone at offset zero also prints "GMT".
    const long offsetMinutes = static_cast<long>(OffsetMicroseconds(microseconds) / 60000000);
    if (offsetMinutes == 0) {
        return "GMT";
    }
    char text[32];
    std::snprintf(text, sizeof text, "GMT%c%02ld%02ld", offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return text;
}

std::int64_t HistoryClock::OffsetMicroseconds(std::int64_t microseconds) const {
    std::tm time{};
    // UTC needs no conversion, and a failed local conversion also reports a zero offset.
    if (zone == Zone::Utc || !Broken(zone, microseconds, time)) {
        return 0;
    }
    return std::int64_t{time.tm_gmtoff} * microsecondsPerSecond;
}
