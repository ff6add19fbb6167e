// A table of the history for a QTableView. The rows come from the window's HistoryWorker: a
// filter or a click on a header asks the worker for the first page of rows sorted in the
// database, and scrolling to the end asks for the next page; each arrives when it is ready, and
// a newer question makes the answers to older ones be dropped. Times, flags and senders' texts
// are shown ready to read.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryFilter.h"
#include "history/HistoryWorker.h"

#include <QAbstractTableModel>
#include <QVariantList>

#include <functional>
#include <vector>

class HistoryTableModel : public QAbstractTableModel {
  public:
    enum class Format { Plain, Time, Flag, Hidden };
    struct Column {
        QString title;
        QString sortBy;  // the column in the database that sorts this one
        Format format = Format::Plain;
    };
    // The statement for a condition and an ORDER BY text.
    using Statement = std::function<QString(const SqlCondition&, const QString& orderBy)>;
    // How many rows a page holds: a screenful and more.
    static constexpr int pageRows = 256;

    HistoryTableModel(std::vector<Column> columns, Statement statement, int defaultSortColumn,
                      HistoryWorker& worker, HistoryWorker::Lane lane, QObject* parent);
    // The history's two tables, newest first, their rows read in the worker's lane.
    static HistoryTableModel* ForIncidents(HistoryWorker& worker, HistoryWorker::Lane lane,
                                           QObject* parent);
    static HistoryTableModel* ForAttacks(HistoryWorker& worker, HistoryWorker::Lane lane,
                                         QObject* parent);

    // Asks for the rows the condition selects, sorted as last asked; the rows shown so far stay
    // until the first page of the answer comes.
    void Select(const SqlCondition& condition);
    // Stops waiting for the answer asked for; the rows shown so far stay.
    void Abandon();
    // Whether an answer is still awaited.
    bool Waiting() const { return waiting; }
    // Why the last answer has no rows, empty when it has; told through the callback as well.
    const QString& Problem() const { return problem; }
    void OnProblem(std::function<void(const QString&)> told) { onProblem = std::move(told); }
    // Told when the first page of an answer has replaced the rows.
    void OnReplaced(std::function<void()> told) { onReplaced = std::move(told); }

    // A sender's name or data as the window shows it: one line with nothing that could steer
    // the display.
    static QString OneLine(QString text);
    // Shows times on this clock from now on.
    void SetClock(const HistoryClock& newClock);
    const std::vector<Column>& Columns() const { return columns; }
    // The value in the database of a row's column.
    QVariant Value(int row, int column) const;
    // A row's shown columns as "title: text", joined by the separator.
    QString RowText(int row, const QString& separator) const;
    // The order the rows are shown in: the default one until a header asks for another.
    int SortColumn() const { return sortColumn; }
    Qt::SortOrder SortOrder() const { return sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    using Rows = std::vector<QVariantList>;
    void Ask();
    void Receive(int answer, Rows page, bool atEnd, const QString& problem, bool first);

    std::vector<Column> columns;
    Statement statement;
    HistoryClock clock;
    HistoryWorker& worker;
    HistoryWorker::Lane lane;
    SqlCondition condition;
    bool selected = false;
    int sortColumn;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
    // The number of the question whose rows are shown or awaited.
    int question = 0;
    bool waiting = false;
    bool atEnd = true;
    Rows rows;
    QString problem;
    std::function<void(const QString&)> onProblem;
    std::function<void()> onReplaced;
};
