#include "history/HistoryError.h"

#include <QSqlError>

namespace {

[[noreturn]] void Fail(const QSqlQuery& query) {
    // The driver's text repeats the database's; the database's alone reads best in the log.
    const QSqlError error = query.lastError();
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    throw HistoryError(text.toStdString());
}

}  // namespace

void Run(QSqlQuery& query) {
    if (!query.exec()) {
        Fail(query);
    }
}

void Run(QSqlQuery& query, const QString& sql) {
    if (!query.exec(sql)) {
        Fail(query);
    }
}

void Prepare(QSqlQuery& query, const QString& sql) {
    if (!query.prepare(sql)) {
        Fail(query);
    }
}
