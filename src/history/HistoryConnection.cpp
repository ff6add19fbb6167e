#include "history/HistoryConnection.h"

#include "history/HistoryError.h"
#include "history/HistorySchema.h"
#include "platform/OwnFile.h"

#include <QDir>
#include <QFile>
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
    const QFileInfo found(file);
    const bool existed = found.exists();
    if (mode == Mode::Read && !existed) {
        problem = "There is no history in " + quoted + ".";
        missing = true;
        return;
    }
    if (QFileInfo(file).isDir()) {
        problem = quoted + " is a directory, not a history file.";
        return;
    }
    // An empty file is no new history but one that lost its contents: it stays for its owner.
    if (mode == Mode::Write && existed && found.size() == 0) {
        problem = quoted + " is empty; it is no history (move it away to begin a new one).";
        return;
    }
    // SQLite would open it for reading only and make its -wal and -shm files beside it.
    if (mode == Mode::Write && existed && !found.isWritable()) {
        problem = quoted + " may only be read.";
        return;
    }
    if (!QSqlDatabase::isDriverAvailable("QSQLITE")) {
        problem = "The history needs Qt's SQLite driver (Debian: libqt6sql6-sqlite).";
        return;
    }
    if (mode == Mode::Write) {
        QDir().mkpath(found.absolutePath());
        // The history is the user's record of attacks, readable by the user alone; SQLite
        // gives its journals the mode of the database.
        platform::CreatePrivateFileIfMissing(path);
    }
    QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", name);
    database.setDatabaseName(file);
    QString options = QString("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMilliseconds);
    if (mode == Mode::Read) {
        options += ";QSQLITE_OPEN_READONLY";
    }
    database.setConnectOptions(options);
    OpenChecked(database, mode);
    // A new file that could not be made a history (the disk was full) is not left behind.
    if (!problem.empty() && mode == Mode::Write && !existed) {
        database.close();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            QFile::remove(file + suffix);
        }
    }
}

void HistoryConnection::OpenChecked(QSqlDatabase& database, Mode mode) {
    const std::string quoted = "\"" + path + "\"";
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
