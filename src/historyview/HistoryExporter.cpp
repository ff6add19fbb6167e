/*
 * Runs one export at a time on a worker of its own, with its own reader. Start numbers the export
 * and submits a job that counts the rows, writes them, and removes the file unless the write
 * finished. The job reports back through tell, which posts to the owner's thread only while the
 * ticket is wanted and the number is still current. Cancel raises current so that late posts are
 * dropped, cancels the job, and ends at once.
 */
#include "historyview/HistoryExporter.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"
#include "history/HistoryWorker.h"

#include <QFileDialog>

#include <cstdio>
#include <fstream>

HistoryExporter::HistoryExporter(const std::string& path, QObject* parent)
    : QObject(parent), worker(std::make_unique<HistoryWorker>(this, path)) {}

// Defined here, where HistoryWorker is complete, because destroying a unique_ptr needs the full
// type.
HistoryExporter::~HistoryExporter() = default;

void HistoryExporter::Start(const std::string& to, HistoryFormat format,
                            const HistoryFilter& filter, const HistoryClock& clock) {
    running = true;
    file = to;
    // The number ties this job's posts to this export; starting another export makes the earlier
    // job's posts stale.
    const int number = ++current;
    worker->Submit(HistoryWorker::exports,
                   [this, number, to, format, filter, clock](HistoryReader& reader,
                                                             const HistoryWorker::Ticket& ticket) {
                       // This makes two checks: the ticket on the worker's thread, then the number
                       // on the owner's thread, where current may have moved on after posting.
                       const auto tell = [this, number, &ticket](std::function<void()> work) {
                           if (ticket.Wanted()) {
                               worker->Post([this, number, work = std::move(work)] {
                                   if (number == current) {
                                       work();
                                   }
                               });
                           }
                       };
                       std::string outcome;
                       bool written = false;
                       try {
                           if (!reader.IsOpen()) {
                               throw HistoryError(reader.Problem());
                           }
                           // The rows are counted before writing, so progress can be measured
                           // against the total.
                           const std::int64_t total = reader.Count(filter).rows;
                           tell([this, total] {
                               if (onTotal) {
                                   onTotal(total);
                               }
                           });
                           // trunc replaces any existing file rather than appending to it.
                           std::ofstream out(to, std::ios::binary | std::ios::trunc);
                           if (!out) {
                               throw std::ios_base::failure("\"" + to + "\" could not be written.");
                           }
                           QSqlQuery attacks = reader.Attacks(filter);
                           const std::int64_t rows =
                               WriteAttacks(attacks, format, out, clock, [&](std::int64_t done) {
                                   tell([this, done] {
                                       if (onDone) {
                                           onDone(done);
                                       }
                                   });
                               });
                           // Closing flushes the file, and checking the stream afterwards catches
                           // write errors that show up only at the flush.
                           out.close();
                           if (!out) {
                               throw std::ios_base::failure("\"" + to + "\" could not be written.");
                           }
                           written = true;
                           outcome = std::to_string(rows) + " attacks exported to \"" + to + "\".";
                       } catch (const HistoryError& error) {
                           outcome = std::string("The history could not be read: ") + error.what();
                       } catch (const std::ios_base::failure& error) {
                           outcome = error.what();
                       }
                       // The partial file is removed on failure and after cancellation alike.
                       if (!written) {
                           std::remove(to.c_str());
                       }
                       // After a Cancel the number no longer matches, so End is not run a second
                       // time.
                       tell([this, outcome] { End(QString::fromStdString(outcome)); });
                   });
}

std::optional<HistoryExporter::Target> HistoryExporter::AskForTarget(QWidget* dialogParent) {
    QString chosenFilter;
    const QString chosen = QFileDialog::getSaveFileName(
        dialogParent, "Export attacks", "attacks.csv", "CSV (*.csv);;JSON (*.json)", &chosenFilter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    // JSON is chosen if the name ends in ".json" in any case, or if the JSON filter was picked:
    // "a.json" with the CSV filter gives Json, and "a.txt" with the JSON filter gives Json.
    return Target{chosen.toStdString(),
                  chosen.endsWith(".json", Qt::CaseInsensitive) || chosenFilter.startsWith("JSON")
                      ? HistoryFormat::Json
                      : HistoryFormat::Csv};
}

void HistoryExporter::Cancel() {
    if (running) {
        ++current;
        worker->Cancel(HistoryWorker::exports);
        // Ends immediately instead of waiting for the thread, which removes the file on its own.
        End(QString::fromStdString("The export to \"" + file + "\" was cancelled."));
    }
}

void HistoryExporter::End(const QString& sentence) {
    // running is cleared before onEnded, so the callback sees the export stopped and may start
    // another.
    running = false;
    if (onEnded) {
        onEnded(sentence);
    }
}
