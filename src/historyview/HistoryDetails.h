// The pane below the history's tables: every field of the row chosen, and the answers of the
// commands given on a row.
#pragma once

#include <QPlainTextEdit>

class HistoryTableModel;

class HistoryDetails : public QPlainTextEdit {
  public:
    explicit HistoryDetails(QWidget* parent);

    // Shows a row of a table; none (a table replaced by new rows) leaves what is shown.
    void ShowRow(const HistoryTableModel& model, int row);
    // Adds an answer to a command and shows it.
    void Say(const QString& text);
};
