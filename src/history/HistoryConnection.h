// One connection to the history file, for the thread that makes it (Qt's connections belong to
// one thread). Opening checks that the file is a history this program can use: a file that is no
// database, of a newer version, locked or unwritable leaves the connection unusable with the
// reason in Problem(), and the file as it was. A writer also brings an older file up to date.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include <string>

class HistoryConnection {
  public:
    enum class Mode {
        Write,  // creates the file when missing and upgrades an older version
        Read    // read-only; the file must exist and be of this version
    };

    HistoryConnection(const std::string& path, Mode mode);
    ~HistoryConnection();
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

    bool IsOpen() const { return problem.empty(); }
    // Why the history cannot be used, as a sentence for the log; empty when it can.
    const std::string& Problem() const { return problem; }
    // Whether the problem is that there is no history yet: no file to read, or an empty one.
    bool IsMissing() const { return missing; }
    QSqlDatabase Database() const;
    const std::string& Path() const { return path; }

  private:
    void Open(Mode mode);
    // Opens the database and checks, or upgrades, what it holds.
    void OpenChecked(QSqlDatabase& database, Mode mode);

    std::string path;
    QString name;
    std::string problem;
    bool missing = false;
};
