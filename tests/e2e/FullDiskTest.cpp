// The log on a disk that fills up and then has room again: a small tmpfs of the test's own (so
// it needs root). The failure is said once on stderr, and once the disk has room again zb2.log
// says how many lines it is missing and between which times, before the lines that follow.
#include "e2e/WatchedProgram.h"
#include "e2e/ZembrikProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A tmpfs of 64 KiB mounted for the test's lifetime.
class SmallDisk {
  public:
    explicit SmallDisk(std::string path) : path(std::move(path)) {
        mounted = mkdir(this->path.c_str(), 0755) == 0 &&
                  mount("tmpfs", this->path.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~SmallDisk() {
        if (mounted) {
            umount2(path.c_str(), MNT_DETACH);
        }
    }
    bool Mounted() const { return mounted; }
    // Writes a file until the disk is full.
    void Fill() const {
        std::ofstream filler(path + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
            filler.flush();
        }
    }
    void MakeRoom() const { std::remove((path + "/filler").c_str()); }

  private:
    std::string path;
    bool mounted = false;
};

void Attack(int port) {
    QTcpSocket attacker;
    attacker.connectToHost("127.0.0.1", static_cast<quint16>(port));
    ASSERT_TRUE(attacker.waitForConnected(5000));
    attacker.disconnectFromHost();
}

// Waits a bounded time, running the event loop, until done() holds.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(FullDisk, IsSaidOnceAndTheLogNotesTheLinesItMissedOnceThereIsRoomAgain) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    ZembrikProcess zembrik;
    const SmallDisk disk(zembrik.Dir().File("disk"));
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    }
    const std::string logPath = zembrik.Dir().File("disk") + "/zb2.log";
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    zembrik.SeedSettings(SettingsText(setup));
    zembrik.SetEnv("ZEMBRIK_HOSTS", "/dev/null");
    zembrik.SetArguments({"--log-dir", zembrik.Dir().File("disk")});
    ASSERT_TRUE(zembrik.Start());
    const std::string ready = "Ready using port " + std::to_string(port) + " tcp";
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(logPath).find(ready) != std::string::npos; }));

    disk.Fill();
    // The log's last page may still take a few lines: attack until writing fails.
    const std::string failing = "could not be written (No space left on device)";
    for (int i = 0; i < 200 && zembrik.Stderr().find(failing) == std::string::npos; ++i) {
        Attack(port);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(WaitUntil([&] { return zembrik.Stderr().find(failing) != std::string::npos; }))
        << zembrik.Stderr();
    // The program may still be working through the attacks above (slowly, in a sanitizer
    // build): the log is taken once it has stopped changing.
    std::string whileFull = ReadFile(logPath);
    ASSERT_TRUE(WaitUntil([&] {
        std::this_thread::sleep_for(300ms);
        std::string now = ReadFile(logPath);
        const bool settled = now == whileFull;
        whileFull = std::move(now);
        return settled;
    }));
    for (int i = 0; i < 3; ++i) {
        Attack(port);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ReadFile(logPath), whileFull);

    disk.MakeRoom();
    Attack(port);
    const std::string note = "log lines could not be written to this file between ";
    ASSERT_TRUE(WaitUntil([&] {
        const std::string log = ReadFile(logPath);
        return log.find(note) != std::string::npos &&
               log.find("Connection: ", log.find(note)) != std::string::npos;
    })) << ReadFile(logPath);
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);

    EXPECT_EQ(Count(zembrik.Stderr(), failing), 1u) << zembrik.Stderr();
    const std::string log = ReadFile(logPath);
    EXPECT_EQ(Count(log, note), 1u);
    // At least the last three attacks' lines were lost; the note gives their number and times.
    std::smatch lost;
    ASSERT_TRUE(
        std::regex_search(log, lost, std::regex(R"((\d+) log lines could not be written)")));
    EXPECT_GE(std::stoi(lost[1]), 3);
    EXPECT_EQ(log.rfind(whileFull, 0), 0u) << "the lines before the outage stay";
}

}  // namespace
