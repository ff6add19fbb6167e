// The destinations of events besides the log window and "zb2.log", set up from the settings: the
// journal where one runs, the events file when one is named, desktop notifications when they are
// wanted, the metrics file when a directory is named, webhook alerts when an address is set, and
// the attack history. The watch hands its events to Sink().
#pragma once

#include "events/EventSink.h"
#include "events/JournalSink.h"
#include "events/JsonLinesSink.h"
#include "events/MetricsSink.h"
#include "events/NotificationSink.h"
#include "events/WebhookSink.h"
#include "history/HistorySink.h"
#include "watch/SlotTable.h"

#include <functional>
#include <optional>
#include <string>

class EventOutputs {
  public:
    // The watch's ports and stealth detection, for the metrics.
    struct WatchFacts {
        int portsWatched = 0;
        int portsOpen = 0;
        bool stealthDetection = false;
    };

    // report says a problem of a destination (or a test alert that arrived) to the user; notify
    // shows a desktop notification; facts tells the watch's state when the metrics are written
    // (none: nothing watched).
    EventOutputs(std::function<void(const std::string& problem)> report,
                 NotificationSink::ShowFunction notify, std::function<WatchFacts()> facts = {});

    EventSink& Sink() { return sinks; }

    // Connects to the journal, when one runs, and follows the settings.
    void Start(const AppSettings& settings);
    // Follows changed settings: opens, changes or closes the events file, turns notifications on
    // or off, follows the metrics directory and the webhook, and moves the history to another file
    // or changes what it keeps.
    void Apply(const AppSettings& settings);
    // Opens the events file again under its name, after a log rotation.
    void ReopenFiles() { eventsFile.Reopen(); }
    // Waits until the events delivered so far are in the events file.
    void FlushFiles() { eventsFile.Flush(); }
    // Writes the metrics a last time and closes the events file and the history, which writes
    // what waits first.
    void Stop();
    // The history's file as it is written this run; empty before Start.
    const std::string& HistoryFile() const { return history.Path(); }

    // Posts a test alert to the webhook the settings name (which need not be applied yet) and
    // says when the receiver took it.
    void SendTestAlert(const AppSettings& settings);

    // What the settings have made of the outputs.
    bool NotificationsOn() const { return notifications.Enabled(); }
    bool HistoryOn() const { return history.IsOpen(); }
    // The events file being written, or an empty text.
    std::string EventsFilePath() const { return eventsFile.IsOpen() ? eventsFile.Path() : ""; }
    MetricsSink& Metrics() { return metrics; }
    WebhookSink& Webhook() { return webhook; }

  private:
    AttackMetrics::WatchState MetricsState() const;

    std::function<void(const std::string& problem)> report;
    std::function<WatchFacts()> facts;
    EventSinks sinks;
    std::optional<JournalSink> journal;
    JsonLinesSink eventsFile;
    NotificationSink notifications;
    MetricsSink metrics;
    WebhookSink webhook;
    HistorySink history;
    // A receiver being tried from the options dialog, apart from the one in use.
    std::optional<WebhookSink> testWebhook;
};
