// The hand-off of events to the event sink: each event gets the text of its log line, the time
// and the attack count, and whatever a sender chose is escaped as the log escapes it.
#include "watch/PortWatch.h"

#include "net/WinsockApi.h"
#include "events/EventLogLine.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace {

// Events are not cut at the log's 255 bytes: one read of data (at most 1023 bytes, each escaped
// to at most four) fits whole, with the words of its line around it.
constexpr std::size_t maxEventTextLength = 4 * 1024 + 64;

}  // namespace

void PortWatch::LogEvent(std::string_view message, WatchEvent event) {
    LogMessage(message);
    AnnounceEvent(message, std::move(event));
}

void PortWatch::AnnounceEvent(std::string_view text, WatchEvent event) {
    if (eventSink == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    event.time = std::chrono::system_clock::to_time_t(now);
    event.timeMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    event.text = EscapeLogText(text, maxEventTextLength);
    event.senderName = EscapeLogText(event.senderName, maxEventTextLength);
    if (event.data) {
        event.data = EscapeLogText(*event.data, maxEventTextLength);
    }
    event.attackCount = attackCount;
    eventSink->Deliver(event);
}

WatchEvent PortWatch::SenderEvent(EventKind kind, std::string_view address, std::string_view host,
                                  std::uint16_t localPort, std::string_view protocol,
                                  std::optional<std::string_view> data) {
    WatchEvent event{.kind = kind,
                     .senderAddress = std::string(address),
                     .senderName = std::string(host),
                     .watchedPort = localPort,
                     .protocol = std::string(protocol)};
    if (data) {
        event.data = std::string(*data);
    }
    return event;
}

WatchEvent PortWatch::ConnectionEvent(EventKind kind, const Arrival& connection,
                                      std::string_view host, std::optional<std::string_view> data) {
    WatchEvent event =
        SenderEvent(kind, connection.sender.Text(), host, connection.localPort, "tcp", data);
    event.senderPort = connection.senderPort;
    return event;
}

std::string PortWatch::ReactionsOf(const PortSlot& slot) {
    const std::pair<bool, const char*> options[] = {{slot.disable, "disable"},
                                                    {slot.copyaddress, "copy"},
                                                    {slot.playsound, "sound"},
                                                    {slot.flashicon, "flash"},
                                                    {slot.ddelink, "chat"}};
    std::string reactions;
    for (const auto& [wanted, name] : options) {
        if (wanted) {
            reactions += (reactions.empty() ? "" : ",") + std::string(name);
        }
    }
    return reactions;
}
