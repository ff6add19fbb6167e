/*
 * Builds one sink per event destination and registers them all in a single EventSinks, which is
 * what the watch writes to. Start adds the journal sink, at most once and only where a journal is
 * available, then calls Apply. Apply brings each sink in line with the settings, and is called
 * again whenever the settings change. Stop writes the metrics a last time and then closes the
 * files. The metrics sink pulls its state through MetricsState, which joins the watch's facts to
 * the failure counts of three sinks.
 */
#include "app/EventOutputs.h"

#include "history/HistoryLocation.h"

#include <algorithm>
#include <utility>

namespace {

WebhookSink::Target WebhookTarget(const AppSettings& settings) {
    return {.url = settings.webhookurl,
            .header = settings.webhookheader,
            .format = settings.webhookformat,
            .caFile = settings.webhookcafile,
            .machineName = settings.machinename};
}

}  // namespace

// The parameter report is copied and never moved, because eventsFile, metrics, webhook and history
// each take it after the member has.
EventOutputs::EventOutputs(std::function<void(const std::string& problem)> report,
                           NotificationSink::ShowFunction notify, std::function<WatchFacts()> facts)
    : report(report),
      facts(std::move(facts)),
      eventsFile(report),
      notifications(std::move(notify)),
      metrics(report, [this] { return MetricsState(); }),
      webhook(report),
      history(report) {
    // The registration order is fixed here; the journal, when there is one, is added after these
    // five by Start.
    sinks.Add(eventsFile);
    sinks.Add(notifications);
    sinks.Add(metrics);
    sinks.Add(webhook);
    sinks.Add(history);
}

void EventOutputs::Start(const AppSettings& settings) {
    // Checking journal first keeps a repeated Start from registering the journal twice.
    if (!journal && JournalAvailable()) {
        journal.emplace();
        sinks.Add(*journal);
    }
    Apply(settings);
}

void EventOutputs::Apply(const AppSettings& settings) {
    notifications.SetEnabled(settings.notify);
    if (settings.eventsfile.empty()) {
        eventsFile.Close();
    } else if (!eventsFile.IsOpen() || eventsFile.Path() != settings.eventsfile) {
        eventsFile.Open(settings.eventsfile);
    }
    metrics.SetDirectory(settings.metricsdir);
    webhook.SetTarget(WebhookTarget(settings));
    const std::string historyFile = HistoryPath(settings.historyfile);
    // Negative limits are clamped to 0; historydays of -5 gives 0 days.
    const Retention retention{std::max(0, settings.historydays),
                              std::max(0, settings.historymaxmb)};
    if (!settings.history) {
        history.Close();
    } else if (!history.IsOpen() || history.Path() != historyFile) {
        history.Open(historyFile, retention);
    } else {
        history.SetRetention(retention);
    }
}

void EventOutputs::Stop() {
    metrics.WriteNow();
    eventsFile.Close();
    history.Close();
}

void EventOutputs::SendTestAlert(const AppSettings& settings) {
    // Each test makes a fresh sink, replacing any earlier one, so it never disturbs the live
    // webhook.
    testWebhook.emplace(report);
    testWebhook->Poster().OnDelivered(
        [this] { report("The test alert was delivered to the webhook."); });
    testWebhook->SetTarget(WebhookTarget(settings));
    testWebhook->SendTestAlert();
}

AttackMetrics::WatchState EventOutputs::MetricsState() const {
    // With no facts function, zero ports and stealth detection off are reported.
    const WatchFacts now = facts ? facts() : WatchFacts();
    AttackMetrics::WatchState state{.portsWatched = now.portsWatched,
                                    .portsOpen = now.portsOpen,
                                    .stealthDetection = now.stealthDetection};
    state.sinkFailures["events_file"] = eventsFile.Failures();
    state.sinkFailures["metrics_file"] = metrics.Failures();
    state.sinkFailures["webhook"] = webhook.Failures();
    return state;
}
