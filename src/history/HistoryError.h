// A failed statement on the history file, with SQLite's own words for it.
#pragma once

#include <QSqlQuery>

#include <stdexcept>
#include <string>

class HistoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs a prepared query; throws HistoryError with the database's message when it fails.
void Run(QSqlQuery& query);
// Prepares and runs one statement without values.
void Run(QSqlQuery& query, const QString& sql);
// Prepares sql; throws HistoryError when it cannot be.
void Prepare(QSqlQuery& query, const QString& sql);
