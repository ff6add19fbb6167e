// What an event becomes in the events file: one JSON object on one line. The encoder escapes
// every byte that could end the string or the line, and replaces bytes that are not UTF-8, so
// no text a sender chose can break the object or start another one.
#pragma once

#include "events/WatchEvent.h"

#include <ctime>
#include <string>

// The local time as RFC 3339 with the zone's offset: "2026-12-12T21:06:47+01:00".
std::string Rfc3339Time(std::time_t when);

// The object without a line end: time, event, message, src_addr, src_host, src_port, dst_port,
// proto, data, count; a fact the event does not have is null.
std::string JsonEventLine(const WatchEvent& event);
