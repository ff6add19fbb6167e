// How one event becomes one log line: the time stamp with its time-zone text, and the message
// made safe to show. Messages carry bytes from the network, so every control byte, line break
// and invalid UTF-8 byte is escaped: a message can never start a second line in the file or the
// log window.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

// Longest log line in bytes, time stamp included; longer lines are cut.
constexpr std::size_t maxLogLineLength = 255;

// The decimal text of value with "0" put in front until it has at least width characters (a
// negative value keeps its sign in front of the zeros).
std::string PadNumber(long value, int width);

// Time-zone text for the local zone at the given moment: "GMT" for UTC, otherwise "GMT+hhmm" or
// "GMT-hhmm" with the sign of local time relative to GMT.
std::string TimeZoneText(std::time_t when = std::time(nullptr));

// The local date and time in the user's regional format (LC_TIME): short date, blank, time.
std::string LocalDateTimeText(std::time_t when);

// The text made safe for one log line: backslash, CR, LF, TAB, other control bytes, DEL, bytes
// that are not valid UTF-8, and code points that break or reorder a line on screen are escaped
// (\\, \r, \n, \t, \xHH for each byte); valid UTF-8 is kept. Cut to at most maxBytes bytes,
// never inside an escape or a character.
std::string EscapeLogText(std::string_view text, std::size_t maxBytes);

// The finished log line for a message: "[" date and time, blank, time-zone text, "] " and the
// message, escaped and cut to maxLogLineLength bytes.
std::string ComposeLogLine(std::string_view message, std::time_t when);
