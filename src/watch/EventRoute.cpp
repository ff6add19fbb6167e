#include "watch/EventRoute.h"

#include "events/EventLogLine.h"

#include <chrono>
#include <utility>

namespace {

// Events are not cut at the log's 255 bytes: one read of data (at most 1023 bytes, each escaped
// to at most four) fits whole, with the words of its line around it.
constexpr std::size_t maxEventTextLength = 4 * 1024 + 64;

}  // namespace

EventRoute::EventRoute(EventLog& log, WatchView& view, std::function<void()> startFlashing,
                       const std::int32_t& attackCount)
    : attackCount(attackCount),
      log(log),
      lastAttacker(view),
      chat(view),
      alarm(view, std::move(startFlashing)) {
    desktop.Add(lastAttacker);
    desktop.Add(chat);
    desktop.Add(alarm);
}

void EventRoute::Deliver(std::string message, WatchEvent event) {
    // The log takes the message as it came and escapes it itself; see EventLogSink.
    event.text = std::move(message);
    log.Deliver(event);
    ToOutputs(event);
    desktop.Deliver(event);
}

void EventRoute::Announce(std::string_view text, WatchEvent event) {
    event.text = std::string(text);
    ToOutputs(event);
}

void EventRoute::ToOutputs(WatchEvent& event) {
    if (outputs == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    event.time = std::chrono::system_clock::to_time_t(now);
    event.timeMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    event.text = EscapeLogText(event.text, maxEventTextLength);
    event.senderName = EscapeLogText(event.senderName, maxEventTextLength);
    if (event.data) {
        event.data = EscapeLogText(*event.data, maxEventTextLength);
    }
    event.attackCount = attackCount;
    outputs->Deliver(event);
}
