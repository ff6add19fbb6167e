/*
 * Hands each event to the log, then to the outputs given by SetOutputs, then to the last-attacker,
 * chat and alarm sinks. Deliver first lets the fold sum any finished second, then asks it whether
 * this event may have a line; a refused event goes to the outputs only, marked unlogged, and a
 * single-shot timer makes sure the sum is said when no later event comes.
 */
#include "watch/EventRoute.h"

#include "events/EventLogLine.h"

#include <chrono>
#include <ctime>
#include <optional>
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
    foldTimer.setSingleShot(true);
    QObject::connect(&foldTimer, &QTimer::timeout, [this] {
        SayFolded(std::time(nullptr));
        // While attacks are still pending the timer rearms itself, so every folded second gets its
        // sum.
        if (fold.Pending()) {
            foldTimer.start(std::chrono::milliseconds(100));  // woken a moment early
        }
    });
}

void EventRoute::Deliver(std::string message, WatchEvent event) {
    // The log takes the message as it came and escapes it itself; see EventLogSink.
    event.text = std::move(message);
    const auto now = std::chrono::system_clock::now();
    const std::time_t second = std::chrono::system_clock::to_time_t(now);
    // Summing past seconds before this event is judged keeps each sum ahead of the next second's
    // lines.
    SayFolded(second);
    if (IsFoldedInFloods(event.kind) && !fold.TakesLine(event, second)) {
        event.unlogged = true;
        ToOutputs(event);
        if (!foldTimer.isActive()) {
            // Just past the end of this second.
            const auto intoSecond = now - std::chrono::system_clock::from_time_t(second);
            // Example: 700 ms into the second the timer fires after 300 + 10 = 310 ms.
            foldTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::seconds(1) - intoSecond) +
                            std::chrono::milliseconds(10));
        }
        return;
    }
    log.Deliver(event);
    // ToOutputs changes event in place, so the desktop sinks after it see the stamp and the
    // escaped text.
    ToOutputs(event);
    desktop.Deliver(event);
}

void EventRoute::Announce(std::string_view text, WatchEvent event) {
    event.text = std::string(text);
    ToOutputs(event);
}

void EventRoute::Reopen() {
    log.Reopen();
    if (outputs != nullptr) {
        outputs->Reopen();
    }
    desktop.Reopen();
}

void EventRoute::Stop() {
    desktop.Stop();
    if (outputs != nullptr) {
        outputs->Stop();
    }
    log.Stop();
}

void EventRoute::SayFolded(std::time_t now) {
    if (std::optional<std::string> summary = fold.SummaryBefore(now)) {
        // A sum goes to the log and the outputs, never to the desktop reactions.
        WatchEvent event{.kind = EventKind::AttacksFolded, .text = std::move(*summary)};
        log.Deliver(event);
        ToOutputs(event);
    }
}

void EventRoute::ToOutputs(WatchEvent& event) {
    if (outputs == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    event.time = std::chrono::system_clock::to_time_t(now);
    event.timeMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // Escaping happens here, after the log got the raw text it escapes itself.
    event.text = EscapeLogText(event.text, maxEventTextLength);
    event.senderName = EscapeLogText(event.senderName, maxEventTextLength);
    if (event.data) {
        event.data = EscapeLogText(*event.data, maxEventTextLength);
    }
    event.attackCount = attackCount;
    outputs->Deliver(event);
}
