// A table of the history on screen: whole rows chosen one at a time, sorted by a click on a
// header (in the database, through its HistoryTableModel), a context menu asked for by the
// window, and columns fitted to the rows on screen.
#pragma once

#include <QTableView>

class HistoryTableModel;

class HistoryTable : public QTableView {
  public:
    HistoryTable(HistoryTableModel* model, QWidget* parent);

    HistoryTableModel* Model() const { return model; }
    // Hides the hidden columns and fits the others to their texts; the header forgets both
    // whenever the model gets a new query.
    void ArrangeColumns();

  private:
    HistoryTableModel* model;
};
