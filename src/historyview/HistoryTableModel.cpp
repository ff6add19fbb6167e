#include "historyview/HistoryTableModel.h"

#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace {

// Senders' names and data are shown as one line with nothing that could steer the display.
QString OneLine(QString text) {
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            c = QChar('?');
        }
    }
    return text;
}

}  // namespace

HistoryTableModel::HistoryTableModel(std::vector<Column> columns, Statement statement,
                                     int defaultSortColumn, QObject* parent)
    : QSqlQueryModel(parent),
      columns(std::move(columns)),
      statement(std::move(statement)),
      sortColumn(defaultSortColumn) {}

void HistoryTableModel::Select(const QSqlDatabase& newDatabase, const SqlCondition& newCondition) {
    database = newDatabase;
    condition = newCondition;
    Run();
}

void HistoryTableModel::Release() {
    clear();
    database = QSqlDatabase();
}

void HistoryTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= static_cast<int>(columns.size())) {
        return;
    }
    sortColumn = column;
    sortOrder = order;
    if (database.isValid()) {
        Run();
    }
}

void HistoryTableModel::Run() {
    const QString direction = sortOrder == Qt::AscendingOrder ? " ASC" : " DESC";
    // The row id breaks ties, so equal keys keep one order between fetches.
    const QString orderBy = columns[sortColumn].sortBy + direction + ", id" + direction;
    QSqlQuery query(database);
    query.prepare(statement(condition, orderBy));
    for (int i = 0; i < condition.values.size(); ++i) {
        query.bindValue(i, condition.values[i]);
    }
    query.exec();
    setQuery(std::move(query));
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    const QVariant value = QSqlQueryModel::data(index, role);
    if (role != Qt::DisplayRole || index.column() >= static_cast<int>(columns.size())) {
        return value;
    }
    switch (columns[index.column()].format) {
        case Format::Time:
            return QString::fromStdString(TimeText(value.toLongLong()));
        case Format::Flag:
            return value.toBool() ? QString("yes") : QString();
        case Format::Plain:
        case Format::Hidden:
            break;
    }
    return value.isNull() ? QVariant() : QVariant(OneLine(value.toString()));
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(columns.size())) {
        return columns[section].title;
    }
    return QSqlQueryModel::headerData(section, orientation, role);
}
