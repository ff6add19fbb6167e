/*
 * Owns every output and lists it in the order it was added, so delivery, settings, reopening and
 * the stop reach them in that order, and destruction runs the other way.
 */
#include "outputs/EventOutputs.h"

#include "outputs/journal/JournalSink.h"

// The outputs are made through Add, which needs owned and outputs, and those are declared before
// the references, so they exist by then.
EventOutputs::EventOutputs(std::function<void(const std::string& problem)> report,
                           NotificationSink::ShowFunction notify, std::function<WatchFacts()> facts)
    : report(report),
      facts(std::move(facts)),
      eventsFile(Add<JsonLinesSink>(report)),
      notifications(Add<NotificationSink>(std::move(notify))),
      metrics(Add<MetricsSink>(report, [this] { return MetricsState(); })),
      webhook(Add<WebhookSink>(report)),
      history(Add<HistorySink>(report)) {}

EventOutputs::~EventOutputs() {
    while (!owned.empty()) {
        owned.pop_back();
    }
}

void EventOutputs::Start(const AppSettings& settings) {
    // Only the first Start looks for the journal, so later starts add no second one.
    if (!journalTried) {
        journalTried = true;
        if (JournalAvailable()) {
            Add<JournalSink>();
        }
    }
    Apply(settings);
}

void EventOutputs::SendTestAlert(const AppSettings& settings) {
    testWebhook.emplace(report);
    testWebhook->Poster().OnDelivered(
        [this] { report("The test alert was delivered to the webhook."); });
    testWebhook->Apply(settings);
    testWebhook->SendTestAlert();
}

AttackMetrics::WatchState EventOutputs::MetricsState() const {
    const WatchFacts now = facts ? facts() : WatchFacts();
    return {.portsWatched = now.portsWatched,
            .portsOpen = now.portsOpen,
            .stealthDetection = now.stealthDetection,
            .sinkFailures = outputs.FailuresByName()};
}
