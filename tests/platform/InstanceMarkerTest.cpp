// The instance marker within one process: flock locks belong to the open file, so two markers
// of the same name exclude each other here just as two processes do. Requests travel over the
// real local socket.
#include "platform/InstanceMarker.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

using platform::InstanceMarker;
using ClaimResult = InstanceMarker::ClaimResult;

// Runs the event loop until the condition holds or two seconds have passed.
template <typename Condition>
bool RunLoopUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

QStringList FilesIn(const std::string& directory) {
    return QDir(QString::fromStdString(directory))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(InstanceMarker, SecondClaimOfTheSameNameFindsTheHolder) {
    TempDir dir;
    InstanceMarker first(dir.Path(), "guard");
    InstanceMarker second(dir.Path(), "guard");
    InstanceMarker other(dir.Path(), "another guard");
    EXPECT_EQ(first.Claim(), ClaimResult::Holder);
    EXPECT_EQ(second.Claim(), ClaimResult::AnotherHolds);
    EXPECT_EQ(other.Claim(), ClaimResult::Holder) << "names are independent";
}

TEST(InstanceMarker, RequestReachesTheHolderThroughTheEventLoop) {
    TempDir dir;
    InstanceMarker holder(dir.Path(), "guard");
    int requests = 0;
    holder.onRequest = [&] { ++requests; };
    ASSERT_EQ(holder.Claim(), ClaimResult::Holder);

    InstanceMarker second(dir.Path(), "guard");
    ASSERT_EQ(second.Claim(), ClaimResult::AnotherHolds);
    EXPECT_TRUE(second.SignalHolder());
    EXPECT_EQ(requests, 0) << "requests arrive from the event loop, not during the send";
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 1; }));
    EXPECT_TRUE(second.SignalHolder());
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 2; }));
}

TEST(InstanceMarker, MarkerIsFreeAgainOnceTheHolderIsGone) {
    TempDir dir;
    {
        InstanceMarker holder(dir.Path(), "guard");
        ASSERT_EQ(holder.Claim(), ClaimResult::Holder);
    }
    InstanceMarker next(dir.Path(), "guard");
    int requests = 0;
    next.onRequest = [&] { ++requests; };
    EXPECT_EQ(next.Claim(), ClaimResult::Holder);
    InstanceMarker third(dir.Path(), "guard");
    ASSERT_EQ(third.Claim(), ClaimResult::AnotherHolds);
    EXPECT_TRUE(third.SignalHolder());
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 1; }));
}

TEST(InstanceMarker, AnyNameStaysInsideTheDirectory) {
    TempDir parent;
    const std::string dir = parent.File("run");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string names[] = {"../../etc/passwd",
                                 "/",
                                 "..",
                                 "a/b",
                                 "",
                                 "Xrr! Zmbq tii vqt?",
                                 std::string("nul\0inside", 11),
                                 std::string(5000, 'x')};
    for (const std::string& name : names) {
        InstanceMarker marker(dir, name);
        for (const std::string& path : {marker.LockPath(), marker.SocketPath()}) {
            EXPECT_EQ(std::filesystem::path(path).parent_path(), dir) << name;
            EXPECT_LT(path.size(), 100u) << "fits a local socket address";
        }
        EXPECT_EQ(marker.Claim(), ClaimResult::Holder) << name;
    }
    EXPECT_EQ(FilesIn(parent.Path()), QStringList{"run"});
    for (const QString& file : FilesIn(dir)) {
        EXPECT_TRUE(file.startsWith("instance-")) << file.toStdString();
    }
}

TEST(InstanceMarker, LockFileIsPrivateToTheUser) {
    TempDir dir;
    InstanceMarker holder(dir.Path(), "guard");
    ASSERT_EQ(holder.Claim(), ClaimResult::Holder);
    struct stat status {};
    ASSERT_EQ(::stat(holder.LockPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());
}

TEST(InstanceMarker, SymlinkInPlaceOfTheLockIsNotFollowed) {
    TempDir dir;
    InstanceMarker marker(dir.Path(), "guard");
    const std::string victim = dir.File("victim");
    ASSERT_EQ(::symlink(victim.c_str(), marker.LockPath().c_str()), 0);
    // The guard cannot work, so the program runs unguarded rather than not at all.
    EXPECT_EQ(marker.Claim(), ClaimResult::Holder);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(victim)));
}

TEST(InstanceMarker, OtherTrafficOnTheSocketIsNoRequest) {
    TempDir dir;
    InstanceMarker holder(dir.Path(), "guard");
    int requests = 0;
    holder.onRequest = [&] { ++requests; };
    ASSERT_EQ(holder.Claim(), ClaimResult::Holder);

    const QByteArray messages[] = {"activatE\n", "garbage that goes on and on\n", "act", ""};
    for (const QByteArray& message : messages) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(holder.SocketPath()));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        socket.flush();
        socket.disconnectFromServer();
    }
    // A real request after them is the only one counted: the holder has read them all first.
    InstanceMarker second(dir.Path(), "guard");
    ASSERT_EQ(second.Claim(), ClaimResult::AnotherHolds);
    ASSERT_TRUE(second.SignalHolder());
    EXPECT_TRUE(RunLoopUntil([&] { return requests > 0; }));
    EXPECT_EQ(requests, 1);
}

TEST(InstanceMarker, SignalWithoutAHolderGivesUpInBoundedTime) {
    TempDir dir;
    InstanceMarker marker(dir.Path(), "nobody");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(marker.SignalHolder());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
