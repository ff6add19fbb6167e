#include "historyview/HistoryExporter.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"
#include "history/HistoryWorker.h"

#include <QFileDialog>

#include <cstdio>
#include <fstream>

HistoryExporter::HistoryExporter(const std::string& path, QObject* parent)
    : QObject(parent), worker(std::make_unique<HistoryWorker>(this, path)) {}

HistoryExporter::~HistoryExporter() = default;

void HistoryExporter::Start(const std::string& to, HistoryFormat format,
                            const HistoryFilter& filter, const HistoryClock& clock) {
    running = true;
    file = to;
    worker->Submit(HistoryWorker::exports,
                   [this, request = Request{++current, to, format, filter, clock}](
                       HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
                       Write(request, reader, ticket);
                   });
}

void HistoryExporter::Write(const Request& request, HistoryReader& reader,
                            const HistoryWorker::Ticket& ticket) {
    const auto tell = [this, &request, &ticket](std::function<void()> work) {
        if (ticket.Wanted()) {
            worker->Post([this, number = request.number, work = std::move(work)] {
                if (number == current) {
                    work();
                }
            });
        }
    };
    const std::string& to = request.file;
    std::string outcome;
    bool written = false;
    try {
        if (!reader.IsOpen()) {
            throw HistoryError(reader.Problem());
        }
        const std::int64_t total = reader.Count(request.filter).rows;
        tell([this, total] {
            if (onTotal) {
                onTotal(total);
            }
        });
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::ios_base::failure("\"" + to + "\" could not be written.");
        }
        QSqlQuery attacks = reader.Attacks(request.filter);
        const std::int64_t rows =
            WriteAttacks(attacks, request.format, out, request.clock, [&](std::int64_t done) {
                tell([this, done] {
                    if (onDone) {
                        onDone(done);
                    }
                });
            });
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
    // A file written whole is kept unless the export was cancelled meanwhile; once it is
    // finished here, Cancel removes the file itself.
    bool keep = false;
    {
        const std::lock_guard lock(finishing);
        keep = written && ticket.Wanted();
        finished = request.number;
    }
    if (!keep) {
        std::remove(to.c_str());
    }
    tell([this, outcome] { End(QString::fromStdString(outcome)); });
}

std::optional<HistoryExporter::Target> HistoryExporter::AskForTarget(QWidget* dialogParent) {
    QString chosenFilter;
    const QString chosen = QFileDialog::getSaveFileName(
        dialogParent, "Export attacks", "attacks.csv", "CSV (*.csv);;JSON (*.json)", &chosenFilter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return Target{chosen.toStdString(),
                  chosen.endsWith(".json", Qt::CaseInsensitive) || chosenFilter.startsWith("JSON")
                      ? HistoryFormat::Json
                      : HistoryFormat::Csv};
}

void HistoryExporter::Cancel() {
    if (!running) {
        return;
    }
    bool finishedAlready = false;
    {
        const std::lock_guard lock(finishing);
        finishedAlready = finished == current;
        worker->Cancel(HistoryWorker::exports);
    }
    ++current;
    if (finishedAlready) {
        std::remove(file.c_str());
    }
    End(QString::fromStdString("The export to \"" + file + "\" was cancelled."));
}

void HistoryExporter::End(const QString& sentence) {
    running = false;
    if (onEnded) {
        onEnded(sentence);
    }
}
