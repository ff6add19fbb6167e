// The destinations of the watch's events, in the order they act on one event: the log (window
// and "zb2.log"), then the outputs the program set up (journal, events file, notifications,
// metrics, webhooks, history), then the desktop's reactions to an attack: the last-attacker box,
// the chat command, the alarm (clipboard, sound, flashing). Every event gets its time and the
// attack count here, and the outputs get whatever a sender chose escaped as the log escapes it.
// Under a flood, attacks past the bound of a second (FloodFold) go only to the outputs, marked
// unlogged (the history keeps them), and one line sums them when the second is over.
#pragma once

#include "events/EventLog.h"
#include "events/EventLogSink.h"
#include "events/EventSink.h"
#include "watch/AlarmSink.h"
#include "watch/ChatCommandSink.h"
#include "watch/FloodFold.h"
#include "watch/LastAttackerSink.h"
#include "watch/WatchView.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class EventRoute {
  public:
    // attackCount is the watch's count, read as each event leaves; startFlashing starts the
    // tray icon's flashing.
    EventRoute(EventLog& log, WatchView& view, std::function<void()> startFlashing,
               const std::int32_t& attackCount);
    EventRoute(const EventRoute&) = delete;
    EventRoute& operator=(const EventRoute&) = delete;

    // The outputs besides the log and the desktop; none until they are given.
    void SetOutputs(EventSink& sink) { outputs = &sink; }

    // An event with its log line, message: to every destination in turn.
    void Deliver(std::string message, WatchEvent event);
    // An event without a line of its own (start, stop): to the outputs only, text as its text.
    void Announce(std::string_view text, WatchEvent event);
    // Every destination opens its files again under their names, after a log rotation, in the
    // order they take events.
    void Reopen();
    // Every destination stops, the last first, so "zb2.log" closes after the outputs.
    void Stop();

  private:
    // Stamps the event, escapes what a sender chose and hands it to the outputs.
    void ToOutputs(WatchEvent& event);
    // Says the sum of a past second's folded attacks, if any.
    void SayFolded(std::time_t now);

    const std::int32_t& attackCount;
    EventLogSink log;
    EventSink* outputs = nullptr;
    LastAttackerSink lastAttacker;
    ChatCommandSink chat;
    AlarmSink alarm;
    EventSinks desktop;
    FloodFold fold;
    // Says the last second's sum when no later event does.
    QTimer foldTimer;
};
