// A table of the history for a QTableView: rows are fetched as the view scrolls to them (Qt's
// query model fetches in steps), a click on a header sorts in the database, and times, flags
// and senders' texts are shown ready to read.
#pragma once

#include "history/HistoryFilter.h"

#include <QSqlDatabase>
#include <QSqlQueryModel>

#include <functional>
#include <vector>

class HistoryTableModel : public QSqlQueryModel {
  public:
    enum class Format { Plain, Time, Flag, Hidden };
    struct Column {
        QString title;
        QString sortBy;  // the column in the database that sorts this one
        Format format = Format::Plain;
    };
    // The statement for a condition and an ORDER BY text.
    using Statement = std::function<QString(const SqlCondition&, const QString& orderBy)>;

    HistoryTableModel(std::vector<Column> columns, Statement statement, int defaultSortColumn,
                      QObject* parent);

    // Shows the rows the condition selects, sorted as last asked.
    void Select(const QSqlDatabase& database, const SqlCondition& condition);
    // Lets go of the rows and the connection, so the connection can be closed.
    void Release();
    const std::vector<Column>& Columns() const { return columns; }
    // The order the rows are shown in: the default one until a header asks for another.
    int SortColumn() const { return sortColumn; }
    Qt::SortOrder SortOrder() const { return sortOrder; }

    void sort(int column, Qt::SortOrder order) override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void Run();

    std::vector<Column> columns;
    Statement statement;
    QSqlDatabase database;
    SqlCondition condition;
    int sortColumn;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
};
