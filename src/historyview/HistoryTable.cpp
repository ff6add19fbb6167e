#include "historyview/HistoryTable.h"

#include "historyview/HistoryTableModel.h"

#include <QHeaderView>

HistoryTable::HistoryTable(HistoryTableModel* model, QWidget* parent)
    : QTableView(parent), model(model) {
    setModel(model);
    // Enabling sorting sorts by the header's indicator, which starts on the hidden id column: an
    // order no filter's index serves, so a sender's few rows would be looked for through the whole
    // table. The indicator starts where the model's own order is.
    horizontalHeader()->setSortIndicator(model->SortColumn(), model->SortOrder());
    setSortingEnabled(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    // A sender's data may be 4,096 characters: columns fit their texts up to a width, and to the
    // rows on screen only, as measuring every fetched row's texts costs more than the query.
    horizontalHeader()->setMaximumSectionSize(360);
    horizontalHeader()->setResizeContentsPrecision(0);
}

void HistoryTable::ArrangeColumns() {
    for (std::size_t column = 0; column < model->Columns().size(); ++column) {
        setColumnHidden(static_cast<int>(column),
                        model->Columns()[column].format == HistoryTableModel::Format::Hidden);
    }
    resizeColumnsToContents();
}
