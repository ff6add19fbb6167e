#include "app/EventOutputs.h"

#include "history/HistoryLocation.h"

#include <algorithm>
#include <utility>

EventOutputs::EventOutputs(std::function<void(const std::string& problem)> report,
                           NotificationSink::ShowFunction notify)
    : eventsFile(report), notifications(std::move(notify)), history(std::move(report)) {
    sinks.Add(eventsFile);
    sinks.Add(notifications);
    sinks.Add(history);
}

void EventOutputs::Start(const AppSettings& settings) {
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
    const std::string historyFile = HistoryPath(settings.historyfile);
    const Retention retention{std::max(0, settings.historydays),
                              std::max(0, settings.historymaxmb)};
    if (!history.IsOpen() || history.Path() != historyFile) {
        history.Open(historyFile, retention);
    } else {
        history.SetRetention(retention);
    }
}

void EventOutputs::Stop() {
    eventsFile.Close();
    history.Close();
}
