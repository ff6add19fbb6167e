#include "app/EventOutputs.h"

#include <utility>

EventOutputs::EventOutputs(std::function<void(const std::string& problem)> report,
                           NotificationSink::ShowFunction notify)
    : eventsFile(std::move(report)), notifications(std::move(notify)) {
    sinks.Add(eventsFile);
    sinks.Add(notifications);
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
}

void EventOutputs::Stop() {
    eventsFile.Close();
}
