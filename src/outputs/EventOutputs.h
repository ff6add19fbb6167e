// The destinations of events besides the log window and "zb2.log", in the order they take an
// event: the events file when one is named, desktop notifications when they are wanted, the
// metrics file when a directory is named, webhook alerts when an address is set, the attack
// history, and the journal where one runs. Each is an EventSink in a folder of its own below
// src/outputs, and this list hands them the events, the settings, the reopening and the stop
// alike; a new output is a new folder and one line in the constructor. The watch hands its
// events to this object.
#pragma once

#include "events/EventSink.h"
#include "outputs/eventsfile/JsonLinesSink.h"
#include "outputs/history/HistorySink.h"
#include "outputs/metrics/MetricsSink.h"
#include "outputs/notifications/NotificationSink.h"
#include "outputs/webhook/WebhookSink.h"
#include "config/AppSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EventOutputs : public EventSink {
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
    // Ends the outputs the last first, as they were ended before the list held them.
    ~EventOutputs() override;
    EventOutputs(const EventOutputs&) = delete;
    EventOutputs& operator=(const EventOutputs&) = delete;

    // Connects to the journal, when one runs, and follows the settings.
    void Start(const AppSettings& settings);

    void Deliver(const WatchEvent& event) override { outputs.Deliver(event); }
    // Every output follows changed settings: the events file is opened, changed or closed,
    // notifications turned on or off, the metrics follow their directory and the webhook its
    // address, and the history moves to another file or changes what it keeps.
    void Apply(const AppSettings& settings) override { outputs.Apply(settings); }
    // Opens the events file again under its name, after a log rotation.
    void Reopen() override { outputs.Reopen(); }
    // Each output in turn, the last first: the history writes what waits and closes, the
    // metrics are written a last time, the events file is closed.
    void Stop() override { outputs.Stop(); }

    // Waits until the events delivered so far are in the events file.
    void FlushFiles() { eventsFile.Flush(); }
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
    // Makes an output, owned here, and adds it to the end of the list.
    template <typename Output, typename... Arguments>
    Output& Add(Arguments&&... arguments) {
        auto output = std::make_unique<Output>(std::forward<Arguments>(arguments)...);
        Output& added = *output;
        owned.push_back(std::move(output));
        outputs.Add(added);
        return added;
    }
    AttackMetrics::WatchState MetricsState() const;

    std::function<void(const std::string& problem)> report;
    std::function<WatchFacts()> facts;
    std::vector<std::unique_ptr<EventSink>> owned;
    EventSinks outputs;
    JsonLinesSink& eventsFile;
    NotificationSink& notifications;
    MetricsSink& metrics;
    WebhookSink& webhook;
    HistorySink& history;
    bool journalTried = false;
    // A receiver being tried from the options dialog, apart from the one in use.
    std::optional<WebhookSink> testWebhook;
};
