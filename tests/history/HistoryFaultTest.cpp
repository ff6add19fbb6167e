// A history file the program cannot use never stops the watch: one sentence, history off for the
// run, the file as it was. Covers files that are no database, of a newer version, of another
// program, locked by another program, and places where no file can be made.
#include "HistoryFixture.h"

#include "history/HistoryConnection.h"
#include "history/HistorySchema.h"

#include <gmock/gmock.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

using testing::HasSubstr;

namespace {

// One parameter of the fault test: what to put at the path beforehand and what the report must
// then say.
struct FaultCase {
    // Becomes the suffix of the test's name through the generator below, so each case needs a
    // distinct name made of identifier characters.
    const char* name;
    // Prepares the file at path; the test then checks it is left byte for byte.
    std::function<void(const std::string& path)> prepare;
    const char* sentence;  // part of the one report
};

class HistoryFaults : public HistoryTest, public testing::WithParamInterface<FaultCase> {};

// Makes the file through the test's own connection, not the sink, so it holds exactly the one
// statement's effect.
void MakeDatabase(const std::string& path, const QString& statement) {
    SqlFile file(path);
    file.Exec(statement);
}

TEST_P(HistoryFaults, HistoryIsOffForTheRunWithOneSentenceAndTheFileKept) {
    GetParam().prepare(Path());
    // Snapshot compared at the end, to show the sink left the file byte for byte.
    const std::string before = ReadFile(Path());

    HistorySink sink(Recorder());
    sink.Open(Path(), {});
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne));
    // The sink is expected not to become idle, since history turned off on the first event.
    EXPECT_FALSE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    // A second event after history is off must not add a second report; the count of one is
    // checked below.
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + 1));
    sink.Close();
    // Reports come through Qt's event loop, so they are only in reports after this.
    TakeReports();

    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(reports);
    EXPECT_THAT(reports[0], HasSubstr("History is off for this run: \"" + Path() + "\""));
    EXPECT_THAT(reports[0], HasSubstr(GetParam().sentence));
    EXPECT_EQ(ReadFile(Path()), before);
    // No journal or WAL files may appear beside a file the sink refused.
    for (const char* beside : {"-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(std::filesystem::exists(Path() + beside)) << beside;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryFaults,
    testing::Values(
        FaultCase{"Empty", [](const std::string& path) { WriteFile(path, ""); }, "is empty"},
        FaultCase{"NoDatabase",
                  [](const std::string& path) {
                      // Text with no database header at its start, so SQLite cannot take it as a
                      // database.
                      WriteFile(path, std::string(8192, 'x') + "not a database at all");
                  },
                  "file is not a database"},
        FaultCase{"Damaged",
                  [](const std::string& path) {
                      MakeDatabase(path, "CREATE TABLE t (x)");
                      std::string bytes = ReadFile(path);
                      // A real database whose 16-byte header is overwritten by a 16-character
                      // text, so the rest looks like a database but the start does not.
                      bytes.replace(0, 16, "garbage garbage!");
                      WriteFile(path, bytes);
                  },
                  "file is not a database"},
        FaultCase{"NewerVersion",
                  [](const std::string& path) { MakeDatabase(path, "PRAGMA user_version = 99"); },
                  "was written by a newer Zembrik (version 99; this one knows up to version 4)"},
        FaultCase{"AnotherProgramsDatabase",
                  [](const std::string& path) { MakeDatabase(path, "CREATE TABLE notes (x)"); },
                  "is a database of another program"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(HistoryTest, AFileLockedByAnotherProgramTurnsHistoryOffAndStaysAsItWas) {
    SqlFile other(Path());
    ASSERT_TRUE(other.Exec("CREATE TABLE other (x)"));
    ASSERT_TRUE(other.Exec("PRAGMA user_version = 2"));
    // The exclusive transaction, with an uncommitted insert, keeps the sink from reading or
    // writing the file.
    ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(other.Exec("INSERT INTO other VALUES (1)"));

    HistorySink sink(Recorder());
    sink.Open(Path(), {});
    EXPECT_FALSE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    TakeReports();
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(reports);
    EXPECT_THAT(reports[0], HasSubstr("database is locked"));
    ASSERT_TRUE(other.Exec("COMMIT"));
    // Still in delete mode after the commit, so the sink never switched the file to WAL.
    EXPECT_EQ(other.Value("PRAGMA journal_mode").toString(), "delete");
}

TEST_F(HistoryTest, APlaceWhereNoFileCanBeMadeTurnsHistoryOff) {
    // A regular file where a directory would have to be, so no path beneath it can be created.
    WriteFile(dir.File("plain-file"), "");
    HistorySink sink(Recorder());
    sink.Open(dir.File("plain-file/history.sqlite"), {});
    EXPECT_FALSE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("could not be opened"));
}

TEST_F(HistoryTest, AReadOnlyFileTurnsHistoryOffAndIsStillReadable) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes through file modes, so a read-only file cannot be made";
    }
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne)});
    // Owner may read but not write.
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_read);
    HistorySink sink(Recorder());
    sink.Open(Path(), {});
    EXPECT_FALSE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("History is off for this run"));
    EXPECT_THAT(reports[0], HasSubstr("may only be read"));
    EXPECT_FALSE(std::filesystem::exists(Path() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(Path() + "-shm"));
    // The refused file still opens for reading, so history stays readable.
    const HistoryConnection reader(Path(), HistoryConnection::Mode::Read);
    EXPECT_TRUE(reader.IsOpen()) << reader.Problem();
}

// A full disk at the start: the new file cannot be made a history, and nothing is left of it.
TEST_F(HistoryTest, ANewFileThatCannotBeWrittenIsNotLeftBehind) {
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ turns an oversize write into a failing call instead of a signal that ends
    // the process.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit full = previous;
    full.rlim_cur = 0;  // every write that would grow a file fails, as on a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    HistorySink sink(Recorder());
    sink.Open(Path(), {});
    const bool idle = sink.WaitUntilIdle(std::chrono::seconds(10));
    sink.Close();
    // The limit and the handler are restored before any assertion can end the test early, so later
    // tests can write files again.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    TakeReports();
    EXPECT_FALSE(idle);
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(reports);
    EXPECT_THAT(reports[0], HasSubstr("History is off for this run"));
    // The empty suffix checks the history file itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(std::filesystem::exists(Path() + suffix)) << suffix;
    }
}

}  // namespace
