#include "history/HistoryConnection.h"

#include "history/HistoryError.h"
#include "history/HistorySchema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

// How long a statement waits for another program's lock before the history gives up on it.
constexpr int busyTimeoutMilliseconds = 2000;

QString UniqueConnectionName() {
    static std::atomic<int> next{0};
    return QString("zembrik-history-%1").arg(next++);
}

}  // namespace

HistoryConnection::HistoryConnection(const std::string& path, Mode mode)
    : path(path), name(UniqueConnectionName()) {
    Open(mode);
}

HistoryConnection::~HistoryConnection() {
    {
        QSqlDatabase database = QSqlDatabase::database(name, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase HistoryConnection::Database() const {
    return QSqlDatabase::database(name, false);
}

void HistoryConnection::Open(Mode mode) {
    const QString file = QString::fromStdString(path);
    const std::string quoted = "\"" + path + "\"";
    if (mode == Mode::Read && !QFileInfo::exists(file)) {
        problem = "There is no history in " + quoted + ".";
        missing = true;
        return;
    }
    if (QFileInfo(file).isDir()) {
        problem = quoted + " is a directory, not a history file.";
        return;
    }
    if (!QSqlDatabase::isDriverAvailable("QSQLITE")) {
        problem = "The history needs Qt's SQLite driver (Debian: libqt6sql6-sqlite).";
        return;
    }
    if (mode == Mode::Write) {
        QDir().mkpath(QFileInfo(file).absolutePath());
    }
    QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", name);
    database.setDatabaseName(file);
    QString options = QString("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMilliseconds);
    if (mode == Mode::Read) {
        options += ";QSQLITE_OPEN_READONLY";
    }
    database.setConnectOptions(options);
    if (!database.open()) {
        problem = quoted + " could not be opened (" +
                  database.lastError().databaseText().toStdString() + ").";
        return;
    }
    try {
        const int version = SchemaVersion(database);
        if (version > historySchemaVersion) {
            problem = quoted + " was written by a newer Zembrik (version " +
                      std::to_string(version) + "; this one knows up to version " +
                      std::to_string(historySchemaVersion) + ").";
            return;
        }
        if (version == 0 && HoldsForeignTables(database)) {
            problem = quoted + " is a database of another program.";
            return;
        }
        if (mode == Mode::Read) {
            if (version == 0) {
                problem = "There is no history in " + quoted + " yet.";
                missing = true;
            } else if (version < historySchemaVersion) {
                problem = quoted + " is of an older version; start Zembrik once to update it.";
            }
            return;
        }
        QSqlQuery query(database);
        if (version == 0) {
            // Only a new file can take this, and before the write-ahead log: pruning then gives
            // the pages it frees back to the file system.
            Run(query, "PRAGMA auto_vacuum = INCREMENTAL");
        }
        Run(query, "PRAGMA journal_mode = WAL");
        // With the write-ahead log, NORMAL loses no committed batch when the program is killed.
        Run(query, "PRAGMA synchronous = NORMAL");
        // Writing appends rows and touches few pages beyond the ends of the table and its
        // indexes, which the system's file cache keeps anyway; SQLite's own default of 2 MB
        // would only fill up under a flood and stay, as memory the program never gives back.
        Run(query, "PRAGMA cache_size = -256");
        if (version < historySchemaVersion) {
            UpgradeSchema(database, version);
        }
        // A real write, so a file the program may only read is found now and not mid-flood.
        Run(query, "BEGIN IMMEDIATE");
        Run(query, QString("PRAGMA user_version = %1").arg(historySchemaVersion));
        Run(query, "COMMIT");
    } catch (const HistoryError& error) {
        problem = quoted + " cannot be used (" + error.what() + ").";
    }
}
