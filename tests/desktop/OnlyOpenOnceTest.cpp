// The single-instance guard between real processes: each start runs the guard in its own
// zembrik-instanceprobe process, with the per-user runtime directory pointed at a temporary
// directory, and reports what the guard decided and did.
#include "desktop/OnlyOpenOnce.h"

#include "support/TempDir.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int waitMs = 10000;

QString ProbePath() {
    const char* buildDir = std::getenv("ZEMBRIK_BUILD_DIR");
    return QString(buildDir ? buildDir : ".") + "/tools/instanceprobe/zembrik-instanceprobe";
}

// One start of the program, as far as the guard goes.
class Probe {
  public:
    Probe(const std::string& runtimeDir, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDir));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(ProbePath(), arguments);
    }
    ~Probe() {
        process.kill();
        process.waitForFinished(waitMs);
    }

    // Waits until the probe has said at least `count` lines; returns all it said.
    QStringList WaitForLines(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (Lines().size() < count && std::chrono::steady_clock::now() < deadline &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
        }
        return Lines();
    }

    // Waits for the process to end by itself; returns its exit code, or -1 if it went on.
    int WaitForExit() {
        if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process.exitCode();
    }

    void Kill() {
        process.kill();  // SIGKILL: no chance to clean up
        process.waitForFinished(waitMs);
    }

    bool Running() const { return process.state() == QProcess::Running; }

  private:
    QStringList Lines() {
        output += process.readAllStandardOutput();
        QStringList lines = QString::fromUtf8(output).split('\n');
        lines.removeLast();  // an unfinished line, or the empty rest after the last newline
        return lines;
    }

    QProcess process;
    QByteArray output;
};

class OnlyOpenOnceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(ProbePath()).isExecutable())
            << ProbePath().toStdString() << " missing; build target zembrik-instanceprobe";
    }

    std::unique_ptr<Probe> Start(const QStringList& arguments = {}) {
        return std::make_unique<Probe>(runtimeDir.Path(), arguments);
    }

    // A first instance that has finished its check.
    std::unique_ptr<Probe> StartFirst(const QStringList& arguments = {}) {
        auto probe = Start(arguments);
        EXPECT_EQ(probe->WaitForLines(1), QStringList{"first"});
        return probe;
    }

    // A second start: it must end at once, with code 0, having found the first.
    void StartSecond(const QStringList& arguments = {}) {
        auto second = Start(arguments);
        EXPECT_EQ(second->WaitForExit(), 0);
        EXPECT_EQ(second->WaitForLines(1), QStringList{"another instance runs"});
    }

    TempDir runtimeDir;
};

TEST_F(OnlyOpenOnceTest, SecondStartEndsWithCodeZeroAndRaisesTheFirst) {
    auto first = StartFirst({"--minimized"});
    StartSecond();
    EXPECT_EQ(first->WaitForLines(4),
              (QStringList{"first", "asked", "restored", "brought to front"}));
    EXPECT_TRUE(first->Running());
}

TEST_F(OnlyOpenOnceTest, RequestRestoresOnlyWhenMinimizedAndRaisesOnlyWhenVisible) {
    // Two second starts each; the first request's actions are all said before the second
    // "asked", so the lines show exactly what each request did.
    struct Case {
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {{}, {"first", "asked", "brought to front", "asked", "brought to front"}},
        {{"--minimized"},
         {"first", "asked", "restored", "brought to front", "asked", "brought to front"}},
        {{"--hidden"}, {"first", "asked", "asked"}},
        {{"--hidden", "--minimized"}, {"first", "asked", "restored", "asked"}},
    };
    for (const Case& c : cases) {
        auto first = StartFirst(c.arguments);
        StartSecond();
        first->WaitForLines(2);
        StartSecond();
        EXPECT_EQ(first->WaitForLines(c.expected.size()), c.expected)
            << c.arguments.join(' ').toStdString();
    }
}

TEST_F(OnlyOpenOnceTest, AfterTheFirstIsKilledANewStartRunsNormally) {
    auto first = StartFirst();
    first->Kill();
    auto next = StartFirst();
    StartSecond();
    EXPECT_EQ(next->WaitForLines(3), (QStringList{"first", "asked", "brought to front"}))
        << "the new instance listens in place of the killed one";
}

TEST_F(OnlyOpenOnceTest, OfTwoStartedAtOnceExactlyOneSurvives) {
    for (int round = 0; round < 5; ++round) {
        auto a = Start();
        auto b = Start();
        // Each says one line about itself first; the survivor may already say more.
        const QString saidA = a->WaitForLines(1).value(0);
        const QString saidB = b->WaitForLines(1).value(0);
        EXPECT_NE(saidA, saidB) << "round " << round;
        ASSERT_TRUE(saidA == "first" || saidB == "first") << "round " << round;
        Probe& survivor = saidA == "first" ? *a : *b;
        Probe& ended = saidA == "first" ? *b : *a;
        EXPECT_EQ(ended.WaitForExit(), 0);
        EXPECT_EQ(survivor.WaitForLines(2).value(1), "asked") << "the survivor was asked";
        EXPECT_TRUE(survivor.Running());
    }
}

TEST_F(OnlyOpenOnceTest, EmptyNameMeansTheTitleSoSameTitlesExcludeEachOther) {
    auto first = StartFirst({"--title", "Zembrik 2.0a"});
    StartSecond({"--title", "Zembrik 2.0a"});
    auto otherTitle = StartFirst({"--title", "Another program"});
    auto otherName = StartFirst({"--title", "Zembrik 2.0a", "--name", "a name of its own"});
    EXPECT_TRUE(otherTitle->Running());
    EXPECT_TRUE(otherName->Running());
}

TEST_F(OnlyOpenOnceTest, NamesWithPathPartsStayInsideTheRuntimeDirectory) {
    TempDir parent;
    const std::string dir = parent.File("run");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    for (const char* name : {"../escaped", "/tmp/x", "..", "a/../../b"}) {
        Probe first(dir, {"--name", name});
        EXPECT_EQ(first.WaitForLines(1), QStringList{"first"}) << name;
        Probe second(dir, {"--name", name});
        EXPECT_EQ(second.WaitForExit(), 0) << name;
    }
    EXPECT_EQ(QDir(QString::fromStdString(parent.Path()))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"run"});
}

TEST_F(OnlyOpenOnceTest, DirectoryOpenToOthersIsNotUsedAndTheProgramRuns) {
    ASSERT_EQ(::chmod(runtimeDir.Path().c_str(), 0777), 0);
    auto first = StartFirst();
    auto second = StartFirst();  // unguarded: neither can trust the directory
    EXPECT_TRUE(QDir(QString::fromStdString(runtimeDir.Path())).isEmpty());
}

TEST_F(OnlyOpenOnceTest, TheMarkerLivesInTheProgramsOwnPrivateFolder) {
    auto first = StartFirst();
    const QDir runtime(QString::fromStdString(runtimeDir.Path()));
    EXPECT_EQ(
        runtime.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"zembrik"});
    struct stat folder {};
    ASSERT_EQ(::lstat(runtimeDir.File("zembrik").c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const QStringList files =
        QDir(runtime.filePath("zembrik")).entryList(QDir::Files | QDir::System);
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    EXPECT_TRUE(files[0].startsWith("instance-") && files[0].endsWith(".lock"));
    EXPECT_TRUE(files[1].startsWith("instance-") && files[1].endsWith(".sock"));
}

TEST(OnlyOpenOnce, CheckRunsOnceAndKeepsItsAnswer) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path());
    TOnlyOpenOnce first;
    first.UniqueString = "guard";
    TOnlyOpenOnce second;
    second.UniqueString = "guard";
    EXPECT_EQ(first.Loaded(), TOnlyOpenOnce::TCheckResult::FirstInstance);
    EXPECT_EQ(second.Loaded(), TOnlyOpenOnce::TCheckResult::AnotherInstanceRuns);
    EXPECT_EQ(first.Loaded(), TOnlyOpenOnce::TCheckResult::FirstInstance);
    EXPECT_EQ(second.Loaded(), TOnlyOpenOnce::TCheckResult::AnotherInstanceRuns);
}

}  // namespace
