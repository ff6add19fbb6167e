// The export of the history window: writes the attacks a filter selects to a CSV or JSON file on
// a thread and read connection of its own, says how far it got and how it ended, and removes
// what it wrote when it fails or is cancelled.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryExport.h"
#include "history/HistoryFilter.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HistoryWorker;
class QWidget;

class HistoryExporter : public QObject {
  public:
    // path: the history file.
    HistoryExporter(const std::string& path, QObject* parent);
    ~HistoryExporter() override;

    // Told on the owner's thread: the number of rows to write once known, the rows written so far,
    // and the sentence that says how the export ended.
    void OnTotal(std::function<void(std::int64_t)> told) { onTotal = std::move(told); }
    void OnDone(std::function<void(std::int64_t)> told) { onDone = std::move(told); }
    void OnEnded(std::function<void(const QString&)> told) { onEnded = std::move(told); }

    // Starts writing the attacks the filter selects to file, times on the clock.
    void Start(const std::string& file, HistoryFormat format, const HistoryFilter& filter,
               const HistoryClock& clock);
    // Asks the user for a file and its format; none when the user declines.
    struct Target {
        std::string file;
        HistoryFormat format;
    };
    static std::optional<Target> AskForTarget(QWidget* dialogParent);
    bool Running() const { return running; }
    // Stops the export running; its thread removes what it wrote so far.
    void Cancel();

  private:
    void End(const QString& sentence);

    // Its thread ends with the exporter, before the rest of it goes.
    std::unique_ptr<HistoryWorker> worker;
    bool running = false;
    // The number of the export running or last run: what an earlier one posts late is dropped.
    int current = 0;
    std::string file;
    std::function<void(std::int64_t)> onTotal;
    std::function<void(std::int64_t)> onDone;
    std::function<void(const QString&)> onEnded;
};
