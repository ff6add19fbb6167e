#include "historyview/HistoryDetails.h"

#include "historyview/HistoryTableModel.h"

HistoryDetails::HistoryDetails(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setMaximumBlockCount(200);
    // Most of an attack's fields and the answers of the row's commands show without scrolling.
    setMinimumHeight(fontMetrics().lineSpacing() * 8);
}

void HistoryDetails::ShowRow(const HistoryTableModel& model, int row) {
    if (row < 0) {
        // New rows replaced the table: what was chosen stays in view until another is.
        return;
    }
    setPlainText(model.RowText(row, "\n") + "\n");
}

void HistoryDetails::Say(const QString& text) {
    appendPlainText(text);
    // The answer to a command shows, however long the details above it.
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}
