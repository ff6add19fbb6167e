/*
 * Passes kept events to a HistoryWriter made by Open and destroyed by Close, follows the settings
 * through Apply, and counts the attacks the writer's queue refused until they can be reported.
 */
#include "outputs/history/HistorySink.h"

#include "history/HistoryLocation.h"
#include "history/HistoryRecorder.h"
#include "config/AppSettings.h"

#include <algorithm>

#include <utility>

HistorySink::HistorySink(std::function<void(const std::string& sentence)> report)
    : report(std::move(report)) {}

HistorySink::~HistorySink() {
    Close();
}

void HistorySink::Apply(const AppSettings& settings) {
    const std::string file = HistoryPath(settings.historyfile);
    // Negative limits from the settings become 0.
    const Retention limits{std::max(0, settings.historydays), std::max(0, settings.historymaxmb)};
    if (!settings.history) {
        Close();
    } else if (!IsOpen() || path != file) {
        Open(file, limits);
    } else {
        SetRetention(limits);
    }
}

void HistorySink::Open(const std::string& newPath, const Retention& limits,
                       std::size_t queueCapacity) {
    // The old writer is destroyed first, and its skipped attacks are reported before the new one
    // starts.
    Close();
    path = newPath;
    retention = limits;
    writer = std::make_unique<HistoryWriter>(
        path, retention,
        [this](const std::string& sentence) {
            // The writer calls this from its own thread; the report is queued to reportContext's
            // thread.
            QMetaObject::invokeMethod(
                &reportContext, [this, sentence] { report(sentence); }, Qt::QueuedConnection);
        },
        queueCapacity);
}

void HistorySink::Close() {
    writer.reset();
    ReportSkipped();
}

void HistorySink::SetRetention(const Retention& limits) {
    // Unchanged limits do nothing, so no prune is asked for.
    if (limits.days == retention.days && limits.maxMegabytes == retention.maxMegabytes) {
        return;
    }
    retention = limits;
    if (writer) {
        writer->SetRetention(retention);
        writer->PruneSoon();
    }
}

void HistorySink::Deliver(const WatchEvent& event) {
    if (!writer || !IsKeptInHistory(event.kind)) {
        return;
    }
    if (!writer->Push(event)) {
        if (IsAttack(event.kind)) {
            // One event may stand for several folded attacks, so foldedCount is added; other
            // refused events are not counted.
            skippedAttacks += event.foldedCount;
        }
        return;
    }
    // The queue took this event, so earlier skips are said now.
    ReportSkipped();
}

void HistorySink::ReportSkipped() {
    if (skippedAttacks == 0) {
        return;
    }
    report("History skipped " + std::to_string(skippedAttacks) +
           " attacks: they came faster than the history file could take them.");
    skippedAttacks = 0;
}

bool HistorySink::WaitUntilIdle(std::chrono::milliseconds timeout) {
    return writer && writer->WaitUntilIdle(timeout);
}
