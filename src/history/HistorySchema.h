// The layout of the history file and its versions. The file's PRAGMA user_version says which
// version wrote it; a writer brings any older version up to date, step by step, in one
// transaction, and refuses a newer one.
#pragma once

#include <QSqlDatabase>

#include <cstdint>

// The version this program writes.
constexpr int historySchemaVersion = 4;

// The stretch the hourly counts (table attack_hours) cover each.
constexpr std::int64_t hourMicroseconds = 3600LL * 1000 * 1000;

// The version of the file; throws HistoryError when the file is no database.
int SchemaVersion(QSqlDatabase& database);
// True when the file holds tables of some other program under version 0.
bool HoldsForeignTables(QSqlDatabase& database);
// Creates or upgrades the tables to historySchemaVersion; throws HistoryError.
void UpgradeSchema(QSqlDatabase& database, int fromVersion);
