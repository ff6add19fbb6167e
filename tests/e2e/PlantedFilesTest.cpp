// Files another user planted in a shared sticky directory (such as /tmp) where root runs the
// program with its log and events file: a link to one of root's files and a FIFO. Neither is
// used; each is said on stderr, and root's file stays as it was. Needs root, to make the files
// another user's.
#include "e2e/WatchedProgram.h"
#include "e2e/ZembrikProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr uid_t otherUser = 65534;

// Waits a bounded time until the program's stderr holds every text.
bool WaitForStderr(ZembrikProcess& zembrik, const std::vector<std::string>& texts) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const std::string errors = zembrik.Stderr();
        const bool all = std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return errors.find(text) != std::string::npos;
        });
        if (all || std::chrono::steady_clock::now() >= deadline) {
            return all;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(50ms);
    }
}

TEST(PlantedFiles, AnotherUsersLinkAndFifoInASharedDirectoryAreNotUsed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "files of another user need root to make (chown)";
    }
    ZembrikProcess zembrik;
    const std::string shared = zembrik.Dir().File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string precious = "root's own line\n";
    const std::string victim = zembrik.Dir().File("victim");
    WriteFile(victim, precious);
    const std::string eventsPath = shared + "/zb-events.jsonl";
    ASSERT_EQ(symlink(victim.c_str(), eventsPath.c_str()), 0);
    ASSERT_EQ(lchown(eventsPath.c_str(), otherUser, otherUser), 0);
    const std::string logPath = shared + "/zb2.log";
    ASSERT_EQ(mkfifo(logPath.c_str(), 0666), 0);
    ASSERT_EQ(chown(logPath.c_str(), otherUser, otherUser), 0);
    // The other user reads at the FIFO's end.
    const int reader = open(logPath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    zembrik.SeedSettings(SettingsText(setup));
    zembrik.SetEnv("ZEMBRIK_HOSTS", "/dev/null");
    zembrik.SetArguments({"--log-dir", shared, "--events", eventsPath});
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(
        WaitForStderr(zembrik, {"\"" + logPath + "\" could not be opened (it is not a regular file",
                                "\"" + eventsPath +
                                    "\" could not be opened (it is a symbolic link of another "
                                    "user)"}))
        << zembrik.Stderr();

    QTcpSocket attacker;
    attacker.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (attacker.waitForConnected(5000)) {
        attacker.write("$(touch x)");
        attacker.waitForBytesWritten(1000);
        attacker.disconnectFromHost();
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);

    EXPECT_EQ(ReadFile(victim), precious);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0) << "a log line reached the other user";
    close(reader);
}

}  // namespace
