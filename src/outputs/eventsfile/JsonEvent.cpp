/*
 * Writes an event's line by appending one field after another to a single string, each name and
 * text escaped by AppendJsonString, with the time formatted by Rfc3339Time.
 */
#include "outputs/eventsfile/JsonEvent.h"

#include "outputs/eventsfile/JsonString.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The line is written field by field: building a JSON library's object per event (its nodes,
// their allocations) and dumping it took about five times as long (bench/events).
class JsonObjectLine {
  public:
    JsonObjectLine() { line.reserve(320); }

    void Text(std::string_view name, std::string_view text) {
        Name(name);
        AppendJsonString(line, text);
    }
    void TextOrNull(std::string_view name, std::string_view text) {
        // An empty text is written as null, so empty and missing look alike.
        text.empty() ? Null(name) : Text(name, text);
    }
    void Number(std::string_view name, long long number) {
        Name(name);
        line += std::to_string(number);
    }
    void PortOrNull(std::string_view name, std::uint16_t port) {
        // Port 0 is taken as no port.
        port == 0 ? Null(name) : Number(name, port);
    }
    void BoolOrNull(std::string_view name, std::optional<bool> value) {
        Name(name);
        line += !value ? "null" : (*value ? "true" : "false");
    }
    void Null(std::string_view name) {
        Name(name);
        line += "null";
    }
    // Rvalue-qualified: the line is moved out, so the object is used up.
    std::string Close() && {
        line += '}';
        return std::move(line);
    }

  private:
    void Name(std::string_view name) {
        // The first field opens the object and each later one is led by a comma; this rests on the
        // line being empty only before the first field.
        line += line.empty() ? '{' : ',';
        AppendJsonString(line, name);
        line += ':';
    }

    std::string line;
};

}  // namespace

std::string Rfc3339Time(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 32> dateTime{};
    std::strftime(dateTime.data(), dateTime.size(), "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC; -16200 gives -270 minutes, written as the sign '-', 270
    // / 60 = 4 hours and 270 % 60 = 30 minutes, so "-04:30".
    const long offsetMinutes = local.tm_gmtoff / 60;
    std::array<char, 24> offset{};
    std::snprintf(offset.data(), offset.size(), "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return std::string(dateTime.data()) + offset.data();
}

std::string JsonEventLine(const WatchEvent& event) {
    // Every line lists its fields in the documented order.
    JsonObjectLine object;
    object.Text("time", Rfc3339Time(event.time));
    object.Text("event", EventName(event.kind));
    object.Text("message", event.text);
    object.TextOrNull("src_addr", event.senderAddress);
    object.TextOrNull("src_host", event.senderName);
    object.PortOrNull("src_port", event.senderPort);
    object.PortOrNull("dst_port", event.watchedPort);
    object.TextOrNull("proto", event.protocol);
    // Unlike the other texts, data that is present but empty stays ""; only absent data is null.
    if (event.data) {
        object.Text("data", *event.data);
    } else {
        object.Null("data");
    }
    // count is always a number, zero included.
    object.Number("count", event.attackCount);
    object.TextOrNull("scan_rule", event.scanRule);
    object.BoolOrNull("sender_proven", event.senderProven);
    object.TextOrNull("scan_ports", event.scanPorts);
    return std::move(object).Close();
}
