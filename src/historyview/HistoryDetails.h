// The pane below the history's tables: the whole incident of the row chosen (its sender, times,
// ports and kinds, and every one of its attacks, a page at a time as they are scrolled to), every
// field of the row chosen, and above them the answers of the commands given on a row, where they
// show whatever is scrolled.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryWorker.h"

#include <QStringList>
#include <QWidget>

class HistoryTable;
class HistoryTableModel;
class QLabel;
class QPlainTextEdit;

class HistoryDetails : public QWidget {
  public:
    // The incident and its attacks are read by the worker.
    HistoryDetails(HistoryWorker& worker, QWidget* parent);

    // Shows a row of a table, whose incident's id is in incidentColumn, and its incident; none
    // (a table replaced by new rows) leaves what is shown.
    void ShowRow(const HistoryTableModel& model, int row, int incidentColumn);
    // Adds an answer to a command; the newest few show.
    void Say(const QString& text);
    // Shows times on this clock from the next row on.
    void SetClock(const HistoryClock& clock);
    // Whether the incident's first rows are still awaited.
    bool Waiting() const;
    // Stops waiting for them; what is shown stays.
    void Abandon();

    // The parts, for tests.
    QLabel* Answers;
    QLabel* Incident;
    HistoryTable* IncidentAttacks;
    QPlainTextEdit* Fields;

  private:
    void ShowIncident();

    HistoryClock clock;
    HistoryTableModel* incidentRow;
    HistoryTableModel* attacks;
    QStringList said;
};
