/*
 * Feeds a QTableView from history queries that run in a HistoryWorker lane, one page at a time.
 * Select and sort go through Ask, which numbers each question, builds the ordered SQL and submits
 * a task that prepares the query in the ticket's held slot and reads the first page; fetchMore
 * continues that held query for the next page. Both tasks post their page back to Receive, which
 * drops any answer whose number is not the current question, replaces the rows on a first page and
 * appends them on later ones. data turns the stored values into display text by each column's
 * format and the current clock.
 */
#include "historyview/HistoryTableModel.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <utility>

namespace {

// Steps the query through up to a page of rows, on the worker's thread.
bool ReadPage(QSqlQuery& query, std::vector<QVariantList>& page) {
    // Returns true when the query has run out of rows, false when the page filled first; with
    // exactly 256 rows left this page fills and returns false, and the next page comes back empty
    // with true.
    while (static_cast<int>(page.size()) < HistoryTableModel::pageRows) {
        if (!query.next()) {
            // next() is false both at the end and on failure; only a valid error turns it into a
            // HistoryError.
            if (query.lastError().isValid()) {
                throw HistoryError(query.lastError().databaseText().toStdString());
            }
            return true;
        }
        QVariantList row;
        const QSqlRecord record = query.record();
        // Every column of the record is kept, hidden ones included, so a row's indexes match the
        // Column list.
        for (int column = 0; column < record.count(); ++column) {
            row.append(record.value(column));
        }
        page.push_back(std::move(row));
    }
    return false;
}

// In the order HistoryReader selects them.
std::vector<HistoryTableModel::Column> IncidentColumns() {
    using Format = HistoryTableModel::Format;
    // Hidden columns stay in each row for Value but are not shown.
    return {{"", "id", Format::Hidden},
            {"First", "first_us", Format::Time},
            {"Last", "last_us", Format::Time},
            {"Sender", "address"},
            {"Attacks", "count"},
            {"Ports", "ports"},
            {"Kinds", "kinds"},
            {"Lock-down", "lockdown", Format::Flag},
            {"Name", "name"}};
}

std::vector<HistoryTableModel::Column> AttackColumns() {
    using Format = HistoryTableModel::Format;
    return {{"", "id", Format::Hidden},
            {"Time", "time_us", Format::Time},
            {"Kind", "kind"},
            {"Probe", "probe_kind"},
            {"Sender", "address"},
            {"Name", "name"},
            {"From port", "sender_port"},
            {"Port", "port"},
            {"Protocol", "protocol"},
            {"Count", "count"},
            {"Reactions", "reactions"},
            {"Data", "data"},
            {"Incident", "incident", Format::Hidden},
            {"Sender proven", "sender_proven", Format::Flag}};
}

}  // namespace

HistoryTableModel* HistoryTableModel::ForIncidents(HistoryWorker& worker, HistoryWorker::Lane lane,
                                                   QObject* parent) {
    // incidentLast and attackTime choose the starting sort column; the order starts descending.
    return new HistoryTableModel(IncidentColumns(), &HistoryReader::IncidentsSql, incidentLast,
                                 worker, lane, parent);
}

HistoryTableModel* HistoryTableModel::ForAttacks(HistoryWorker& worker, HistoryWorker::Lane lane,
                                                 QObject* parent) {
    return new HistoryTableModel(AttackColumns(), &HistoryReader::AttacksSql, attackTime, worker,
                                 lane, parent);
}

QString HistoryTableModel::OneLine(QString text) {
    for (QChar& c : text) {
        // Control and format characters, newlines and tabs among them, each become '?', so the
        // value keeps to one line; other characters pass unchanged.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            c = QChar('?');
        }
    }
    return text;
}

HistoryTableModel::HistoryTableModel(std::vector<Column> columns, Statement statement,
                                     int defaultSortColumn, HistoryWorker& worker,
                                     HistoryWorker::Lane lane, QObject* parent)
    : QAbstractTableModel(parent),
      columns(std::move(columns)),
      statement(std::move(statement)),
      worker(worker),
      lane(lane),
      sortColumn(defaultSortColumn) {}

void HistoryTableModel::Select(const SqlCondition& newCondition) {
    condition = newCondition;
    // From now on sort() asks again; before the first Select it only records the order.
    selected = true;
    Ask();
}

void HistoryTableModel::sort(int column, Qt::SortOrder order) {
    // Out-of-range columns, such as -1, are ignored and keep the current order.
    if (column < 0 || column >= static_cast<int>(columns.size())) {
        return;
    }
    sortColumn = column;
    sortOrder = order;
    if (selected) {
        Ask();
    }
}

void HistoryTableModel::Ask() {
    // For a sortBy of "count" and a descending order the ORDER BY text becomes "count DESC, id
    // DESC".
    const QString direction = sortOrder == Qt::AscendingOrder ? " ASC" : " DESC";
    // The row id breaks ties, so equal keys keep one order between pages.
    const QString sql =
        statement(condition, columns[sortColumn].sortBy + direction + ", id" + direction);
    // Each question gets a new number; Receive drops any answer carrying an older one.
    const int answer = ++question;
    waiting = true;
    worker.Submit(lane, [this, sql, values = condition.values, answer](
                            HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
        Rows page;
        bool end = true;
        QString failure;
        try {
            if (!reader.IsOpen()) {
                throw HistoryError(reader.Problem());
            }
            // The query lives in the ticket's held slot, so later fetchMore tasks in the same lane
            // can go on stepping it.
            QSqlQuery& query = ticket.Held();
            query = QSqlQuery(reader.Database());
            // Forward only, as ReadPage reads each row once, in order.
            query.setForwardOnly(true);
            Prepare(query, sql);
            // Values bind by position, in the order the condition lists them.
            for (int i = 0; i < values.size(); ++i) {
                query.bindValue(i, values[i]);
            }
            Run(query);
            end = ReadPage(query, page);
        } catch (const HistoryError& error) {
            failure = QString::fromStdString(error.what());
        }
        // When the ticket is no longer wanted the page is dropped without being posted.
        if (ticket.Wanted()) {
            worker.Post([this, answer, page = std::move(page), end, failure]() mutable {
                Receive(answer, std::move(page), end, failure, true);
            });
        }
    });
}

void HistoryTableModel::Abandon() {
    // Outdates the awaited answer so it is dropped on arrival; the rows and atEnd stay as they
    // were.
    ++question;
    waiting = false;
}

bool HistoryTableModel::canFetchMore(const QModelIndex& parent) const {
    // Only the top level, only while the last answer left rows unread, and never while a page is
    // awaited, so at most one page is asked for at a time; atEnd starts true, so nothing is
    // fetched before a first answer.
    return !parent.isValid() && !atEnd && !waiting;
}

void HistoryTableModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    waiting = true;
    worker.Continue(
        lane, [this, answer = question](HistoryReader&, const HistoryWorker::Ticket& ticket) {
            Rows page;
            bool end = true;
            QString failure;
            try {
                end = ReadPage(ticket.Held(), page);
            } catch (const HistoryError& error) {
                failure = QString::fromStdString(error.what());
            }
            if (ticket.Wanted()) {
                worker.Post([this, answer, page = std::move(page), end, failure]() mutable {
                    Receive(answer, std::move(page), end, failure, false);
                });
            }
        });
}

void HistoryTableModel::Receive(int answer, Rows page, bool end, const QString& failure,
                                bool first) {
    // Answers to older questions, or to one given up by Abandon, change nothing.
    if (answer != question) {
        return;
    }
    waiting = false;
    // A failure ends fetching as well, so a failed query is not continued.
    atEnd = end || !failure.isEmpty();
    problem = failure;
    if (first) {
        // A first page replaces all rows, even when it has none; an empty later page inserts
        // nothing.
        beginResetModel();
        rows = std::move(page);
        endResetModel();
        if (onReplaced) {
            onReplaced();
        }
    } else if (!page.empty()) {
        const int from = static_cast<int>(rows.size());
        // With 256 rows shown and a full page, rows 256 to 511 are inserted.
        beginInsertRows({}, from, from + static_cast<int>(page.size()) - 1);
        rows.insert(rows.end(), std::make_move_iterator(page.begin()),
                    std::make_move_iterator(page.end()));
        endInsertRows();
    }
    // The callback hears of a failure on every answer that carries one.
    if (!problem.isEmpty() && onProblem) {
        onProblem(problem);
    }
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

QVariant HistoryTableModel::Value(int row, int column) const {
    // Out-of-range rows or columns give an invalid QVariant; the column limit is the row's own
    // length.
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
        column >= rows[row].size()) {
        return {};
    }
    return rows[row][column];
}

QString HistoryTableModel::RowText(int row, const QString& separator) const {
    QStringList fields;
    for (std::size_t column = 0; column < columns.size(); ++column) {
        // Hidden columns are left out; shown ones use their display text, so times come written on
        // the current clock.
        if (columns[column].format != Format::Hidden) {
            fields << columns[column].title + ": " +
                          data(index(row, static_cast<int>(column)), Qt::DisplayRole).toString();
        }
    }
    return fields.join(separator);
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    // Only display text is served; any other role gets an invalid QVariant.
    if (role != Qt::DisplayRole || index.column() >= static_cast<int>(columns.size())) {
        return {};
    }
    const QVariant value = Value(index.row(), index.column());
    switch (columns[index.column()].format) {
        case Format::Time:
            // Time columns hold microseconds, written out on the current clock.
            return QString::fromStdString(clock.PersonText(value.toLongLong()));
        case Format::Flag:
            // Flags show "yes" when true and stay blank otherwise.
            return value.toBool() ? QString("yes") : QString();
        case Format::Plain:
        case Format::Hidden:
            break;
    }
    // Null values stay empty cells; everything else goes through OneLine.
    return value.isNull() ? QVariant() : QVariant(OneLine(value.toString()));
}

void HistoryTableModel::SetClock(const HistoryClock& newClock) {
    clock = newClock;
    // Time titles carry the zone name, so the headers are refreshed along with every cell.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, static_cast<int>(columns.size()) - 1);
    if (!rows.empty()) {
        // Only with rows, since an empty table would give index(-1, ...).
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(columns.size())) {
        // Times are said in one zone, named where they are.
        return columns[section].format == Format::Time
                   ? columns[section].title + " (" +
                         QString::fromStdString(clock.ZoneText(NowMicroseconds())) + ")"
                   : columns[section].title;
    }
    // Vertical headers and other roles fall back to the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
}
