/*
 * Turns a WatchEvent into one JSON line for the events file. Rfc3339Time gives the local time with
 * its UTC offset, and JsonEventLine lays the fields out in a fixed order, with empty texts and
 * zero ports written as null.
 */
#include "events/JsonEvent.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

using Json = nlohmann::ordered_json;

Json TextOrNull(const std::string& text) {
    return text.empty() ? Json() : Json(text);
}

Json PortOrNull(std::uint16_t port) {
    return port == 0 ? Json() : Json(port);
}

}  // namespace

std::string Rfc3339Time(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 32> dateTime{};
    std::strftime(dateTime.data(), dateTime.size(), "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC: 19800 gives 330 minutes, shown as +05:30, and a zone
    // behind UTC gets a minus sign.
    const long offsetMinutes = local.tm_gmtoff / 60;
    std::array<char, 24> offset{};
    std::snprintf(offset.data(), offset.size(), "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return std::string(dateTime.data()) + offset.data();
}

std::string JsonEventLine(const WatchEvent& event) {
    // An ordered object, so every line lists its fields in the documented order.
    const Json object = {
        {"time", Rfc3339Time(event.time)},
        {"event", std::string(EventName(event.kind))},
        {"message", event.text},
        {"src_addr", TextOrNull(event.senderAddress)},
        {"src_host", TextOrNull(event.senderName)},
        {"src_port", PortOrNull(event.senderPort)},
        {"dst_port", PortOrNull(event.watchedPort)},
        {"proto", TextOrNull(event.protocol)},
        {"data", event.data ? Json(*event.data) : Json()},
        {"count", event.attackCount},
        {"scan_rule", TextOrNull(event.scanRule)},
    };
    // An indent of -1 keeps the object on one line, and invalid UTF-8 from the network is replaced
    // instead of making dump throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}
