// The instance marker within one process: flock locks belong to the open file, so two markers
// of the same name exclude each other here just as two processes do. Requests travel over the
// real local socket.
#include "platform/InstanceMarker.h"

#include "support/OpenDescriptorCount.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using platform::InstanceMarker;
using ClaimResult = InstanceMarker::ClaimResult;

// Runs the event loop until the condition holds or two seconds have passed.
template <typename Condition>
bool RunLoopUntil(Condition condition) {
    // The deadline is taken from steady_clock, so a change of the wall clock can neither stretch
    // nor cut the two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        // Each pass dispatches the events already queued for at most 20 ms and does not wait for
        // new ones, so the condition is rechecked many times a second.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Checked once more after the loop, so a condition that became true during the last pass still
    // counts as success.
    return condition();
}

// A peer that connects to the holder's socket and never sends a thing.
class IdlePeer {
  public:
    // Non-blocking, so connecting to a holder whose queue is full returns at once instead of
    // stalling the test; such a peer simply stays unconnected.
    explicit IdlePeer(const std::string& socketPath)
        : fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most sizeof sun_path - 1 bytes are copied into the zeroed address, so the last byte
        // stays a terminator; the marker's paths stay under 100 bytes and fit whole.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        // Only an immediate success counts: a refused attempt, or one that would block on a full
        // queue, leaves connected false.
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~IdlePeer() { close(fd); }
    // Copying is deleted so that no two objects ever close the same descriptor.
    IdlePeer(const IdlePeer&) = delete;
    IdlePeer& operator=(const IdlePeer&) = delete;

    // Used to skip peers that never got in when checking that all connections were closed.
    bool Connected() const { return connected; }
    // True once the holder has closed the connection.
    bool ClosedByHolder() const {
        // recv returns 0 only at an orderly close by the other end; on an open, silent socket
        // MSG_DONTWAIT makes it fail with EAGAIN instead of waiting, and any received byte also
        // gives false.
        char byte = 0;
        return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

  private:
    // The peer's own socket, owned and closed by this object.
    int fd;
    bool connected = false;
};

// Hidden and system entries are listed too, so a leftover lock or socket file of any name shows
// up.
QStringList FilesIn(const std::string& directory) {
    return QDir(QString::fromStdString(directory))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// All three markers live in one process: the second finds the lock of the first taken because
// flock belongs to each open file, while a different name gives a lock of its own.
TEST(InstanceMarker, SecondClaimOfTheSameNameFindsTheHolder) {
    TempDir dir;
    InstanceMarker first(dir.Path(), "guard");
    InstanceMarker second(dir.Path(), "guard");
    InstanceMarker other(dir.Path(), "another guard");
    EXPECT_EQ(first.Claim(), ClaimResult::Holder);
    EXPECT_EQ(second.Claim(), ClaimResult::AnotherHolds);
    EXPECT_EQ(other.Claim(), ClaimResult::Holder) << "names are independent";
}

// The counter is changed only through onRequest, so it counts requests the holder has taken from
// its socket.
TEST(InstanceMarker, RequestReachesTheHolderThroughTheEventLoop) {
    TempDir dir;
    InstanceMarker holder(dir.Path(), "guard");
    int requests = 0;
    holder.onRequest = [&] { ++requests; };
    ASSERT_EQ(holder.Claim(), ClaimResult::Holder);

    // A second marker of the same name plays the later start that hands its request to the running
    // one.
    InstanceMarker second(dir.Path(), "guard");
    ASSERT_EQ(second.Claim(), ClaimResult::AnotherHolds);
    EXPECT_TRUE(second.SignalHolder());
    EXPECT_EQ(requests, 0) << "requests arrive from the event loop, not during the send";
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 1; }));
    EXPECT_TRUE(second.SignalHolder());
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 2; }));
}

// Leaving the scope destroys the holder, which must release both the lock and the socket name for
// the next claim to succeed.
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
    // The request reaching next shows it listens on the socket it took over, not only that it
    // holds the lock.
    EXPECT_TRUE(third.SignalHolder());
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 1; }));
}

// Names with separators, parent references, an empty name, embedded NUL bytes and 5000 characters
// must all map to files directly inside dir.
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
    // Each marker is destroyed at the end of its iteration, so every claim meets a free lock.
    for (const std::string& name : names) {
        InstanceMarker marker(dir, name);
        for (const std::string& path : {marker.LockPath(), marker.SocketPath()}) {
            // The parent of each path must be dir itself, whatever separators or dots the name
            // carries.
            EXPECT_EQ(std::filesystem::path(path).parent_path(), dir) << name;
            // A local socket address holds only about a hundred bytes, so even the 5000-character
            // name must give a short path.
            EXPECT_LT(path.size(), 100u) << "fits a local socket address";
        }
        EXPECT_EQ(marker.Claim(), ClaimResult::Holder) << name;
    }
    // Nothing was created beside run in its parent, so no name escaped upward.
    EXPECT_EQ(FilesIn(parent.Path()), QStringList{"run"});
    for (const QString& file : FilesIn(dir)) {
        EXPECT_TRUE(file.startsWith("instance-")) << file.toStdString();
    }
}

// The lock file must carry mode 0600 exactly and belong to the effective user who claimed it.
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
    // The link points at a file that does not exist yet, so any following of the link would create
    // it.
    ASSERT_EQ(::symlink(victim.c_str(), marker.LockPath().c_str()), 0);
    // The guard cannot work, so the program runs unguarded rather than not at all.
    EXPECT_EQ(marker.Claim(), ClaimResult::Holder);
    // The victim still missing shows the claim did not open through the link.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(victim)));
}

// Wrong case, a long line, a fragment and an empty message each arrive on their own connection and
// must not count as requests.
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
    // Exactly one request: none of the earlier messages was taken for one.
    EXPECT_EQ(requests, 1);
}

TEST(InstanceMarker, AConnectionThatSendsNothingIsClosedAfterThePatience) {
    TempDir dir;
    InstanceMarker holder(dir.Path(), "guard");
    // Patience is shortened to 50 ms so an idle connection is dropped well within the two-second
    // wait.
    holder.requestPatience = std::chrono::milliseconds(50);
    ASSERT_EQ(holder.Claim(), ClaimResult::Holder);
    IdlePeer idle(holder.SocketPath());
    ASSERT_TRUE(idle.Connected());
    EXPECT_TRUE(RunLoopUntil([&] { return idle.ClosedByHolder(); }));
}

// Three hundred peers connect and send nothing; the holder must keep only a bounded number of
// descriptors and still drop every idle connection in time.
TEST(InstanceMarker, ACrowdOfIdleConnectionsHoldsFewDescriptorsAndIsClosedInTurn) {
    TempDir dir;
    InstanceMarker holder(dir.Path(), "guard");
    holder.requestPatience = std::chrono::milliseconds(50);
    int requests = 0;
    holder.onRequest = [&] { ++requests; };
    ASSERT_EQ(holder.Claim(), ClaimResult::Holder);
    const int before = OpenDescriptorCount();
    // Each peer holds one descriptor of its own, which is subtracted when the holder's share is
    // counted.
    constexpr int crowd = 300;
    std::vector<std::unique_ptr<IdlePeer>> peers;
    for (int i = 0; i < crowd; ++i) {
        peers.push_back(std::make_unique<IdlePeer>(holder.SocketPath()));
        // Events are processed after every connect, so the holder accepts connections while the
        // crowd is still arriving.
        QCoreApplication::processEvents();
    }
    // More peers got in than the holder serves at once, so some are waiting in line when the
    // counting starts.
    ASSERT_GT(
        std::count_if(peers.begin(), peers.end(), [](auto& peer) { return peer->Connected(); }),
        InstanceMarker::maxServedConnections);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Example: if 330 descriptors were opened since before, 300 are the peers' and 30 are the
    // holder's.
    const int holderDescriptors = OpenDescriptorCount() - before - crowd;
    // Qt's queue of waiting connections may run a connection or two past its limit.
    EXPECT_LE(holderDescriptors,
              InstanceMarker::maxServedConnections + InstanceMarker::maxWaitingConnections + 2);

    // Idle connections are closed one patience after another, those waiting in line included,
    // and the holder then hears a request again.
    EXPECT_TRUE(RunLoopUntil([&] {
        // Peers that never connected have nothing to close and are passed over.
        return std::all_of(peers.begin(), peers.end(), [](const auto& peer) {
            return !peer->Connected() || peer->ClosedByHolder();
        });
    }));
    // After the crowd is gone a real request must still get through, so the idle ones did not
    // leave the holder stuck.
    InstanceMarker second(dir.Path(), "guard");
    ASSERT_EQ(second.Claim(), ClaimResult::AnotherHolds);
    ASSERT_TRUE(second.SignalHolder());
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 1; }));
}

// No marker of this name holds anything, so the signal must fail, and within ten seconds rather
// than hanging.
TEST(InstanceMarker, SignalWithoutAHolderGivesUpInBoundedTime) {
    TempDir dir;
    InstanceMarker marker(dir.Path(), "nobody");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(marker.SignalHolder());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(InstanceMarker, AStartFindingAStoppingHolderTakesTheMarkerOnceItIsGone) {
    TempDir dir;
    auto stopping = std::make_unique<InstanceMarker>(dir.Path(), "guard");
    ASSERT_EQ(stopping->Claim(), ClaimResult::Holder);
    // The stopping holder still holds the lock but no longer answers on its socket.
    stopping->StopListening();
    InstanceMarker next(dir.Path(), "guard");
    // The lock is still taken, so the later start sees another holder even though nobody answers.
    ASSERT_EQ(next.Claim(), ClaimResult::AnotherHolds);
    EXPECT_FALSE(next.SignalHolder());  // a stopping holder no longer answers
    // While the old holder lives, a claim bounded by 100 ms gives up and returns false.
    EXPECT_FALSE(next.ClaimWithin(std::chrono::milliseconds(100)));
    stopping.reset();  // its process ended
    // Once the old holder is destroyed its lock is free, so the bounded claim succeeds well before
    // its 30 seconds.
    ASSERT_TRUE(next.ClaimWithin(std::chrono::seconds(30)));
    // It now answers later starts itself.
    int requests = 0;
    // Set after ClaimWithin succeeds, so requests are counted only from this point.
    next.onRequest = [&requests] { ++requests; };
    InstanceMarker third(dir.Path(), "guard");
    ASSERT_EQ(third.Claim(), ClaimResult::AnotherHolds);
    ASSERT_TRUE(third.SignalHolder());
    EXPECT_TRUE(RunLoopUntil([&] { return requests == 1; }));
}

}  // namespace
