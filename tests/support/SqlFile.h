// A plain SQLite connection of a test's own to a database file, to look at what the program
// wrote or to prepare a file before it starts. Tests that use it link Qt6::Sql.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <string>

class SqlFile {
  public:
    explicit SqlFile(const std::string& path) : name("test-" + QString::number(next++)) {
        QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", name);
        database.setDatabaseName(QString::fromStdString(path));
        database.open();
    }
    ~SqlFile() {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase Database() const { return QSqlDatabase::database(name, false); }
    // Runs a statement; false when it failed.
    bool Exec(const QString& sql) {
        QSqlQuery query(Database());
        const bool done = query.exec(sql);
        EXPECT_TRUE(done) << sql.toStdString();
        return done;
    }
    // The first value of the first row of a query.
    QVariant Value(const QString& sql) {
        QSqlQuery query(Database());
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        return query.next() ? query.value(0) : QVariant();
    }

  private:
    static inline int next = 0;
    QString name;
};
