// The program as a systemd service: the settings file re-read on SIGUSR1 (what
// `systemctl reload` sends) with the changed listeners re-opened, a file that cannot be used
// left alone, and the readiness notifications of a Type=notify unit on a socket of the test's
// own.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>

namespace {

using namespace std::chrono_literals;

std::string Ready(int port, const std::string& protocol) {
    return "Ready using port " + std::to_string(port) + " " + protocol;
}

// The service manager's end of $NOTIFY_SOCKET: a datagram socket collecting the messages.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string& path)
        : path(path), fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { close(fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return bound; }

    // The next message, or "" after the time-out.
    std::string Next(std::chrono::milliseconds timeout = 10s) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
            return "";
        }
        char buffer[512];
        const ssize_t size = recv(fd, buffer, sizeof buffer, 0);
        return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : "";
    }

    const std::string path;

  private:
    int fd;
    bool bound = false;
};

TEST(Service, SigUsr1RereadsTheSettingsAndReopensChangedListeners) {
    const int keptPort = FreePort();
    const int droppedPort = FreePort();
    const int newPort = FreePort();
    WatchSetup setup;
    setup.ports = {{keptPort, "tcp"}, {droppedPort, "tcp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());

    // The port list changed while the program runs: one slot now watches another port over
    // UDP, and an ignore fragment was added.
    setup.ports = {{keptPort, "tcp"}, {newPort, "udp"}};
    setup.fragments = {"ignored.example"};
    zembrik.process.SeedSettings(SettingsText(setup));
    kill(static_cast<pid_t>(zembrik.process.Pid()), SIGUSR1);
    ASSERT_TRUE(zembrik.WaitForMessages(Ready(newPort, "udp")));
    EXPECT_EQ(zembrik.NewMessages(),
              (std::vector<std::string>{"Re-reading the settings file.",
                                        "Shutdown port " + std::to_string(droppedPort) + " tcp",
                                        Ready(newPort, "udp")}));

    // The new port is watched, the dropped one is closed.
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(newPort), "after reload"));
    EXPECT_TRUE(zembrik.WaitForMessages("Data: after reload"));
    TcpAttacker refused(static_cast<std::uint16_t>(droppedPort));
    EXPECT_FALSE(refused.Connected());

    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    // The re-read file was kept: the ignore fragment is saved back at close.
    EXPECT_NE(zembrik.process.SettingsText().find("ignored.example"), std::string::npos);
}

// A settings file that cannot be used is no order to watch other ports: a start would take the
// defaults and the first-run ports in its place, a running program keeps what it watches, says
// why in one line and leaves the file as it is.
TEST(Service, AReloadKeepsTheRunningSettingsWhenTheFileCannotBeUsed) {
    std::string garbage(3000, '\0');
    std::mt19937 bytes(22);  // the same bytes in every run
    std::generate(garbage.begin(), garbage.end(), [&] { return static_cast<char>(bytes()); });
    garbage[1500] = '\0';
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: the file is deleted
        std::string why;
    } cases[] = {
        {"damaged", garbage, " could not be read (not a text file)"},
        {"empty", "", " holds no settings"},
        {"missing", std::nullopt, " is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int tcpPort = FreePort();
        const int udpPort = FreePort();
        WatchSetup setup;
        setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
        WatchedProgram zembrik(setup);
        ASSERT_TRUE(zembrik.Start());
        const std::string path = zembrik.process.SettingsPath();
        if (c.text) {
            WriteFile(path, *c.text);
        } else {
            std::filesystem::remove(path);
        }
        const std::string kept =
            "Settings file " + path + c.why + "; the running settings are kept";
        kill(static_cast<pid_t>(zembrik.process.Pid()), SIGUSR1);
        ASSERT_TRUE(zembrik.WaitForMessages(kept));
        // The reload is over: a line logged after it comes after anything it logged.
        UdpAttacker sender;
        ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "still watched"));
        ASSERT_TRUE(zembrik.WaitForMessages("Data: still watched"));
        const std::vector<std::string> messages = zembrik.NewMessages();
        const std::vector<std::string> reload(messages.begin(), messages.begin() + 2);
        EXPECT_EQ(reload, (std::vector<std::string>{"Re-reading the settings file.", kept}));
        for (const std::string& message : messages) {
            EXPECT_EQ(message.find("Shutdown port"), std::string::npos) << message;
            EXPECT_EQ(message.find("Ready using port"), std::string::npos) << message;
        }
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort));
        EXPECT_TRUE(attacker.Connected());
        if (c.text) {
            EXPECT_EQ(ReadFile(path), *c.text);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

        // Closing saves the whole running configuration in the file's place (a damaged file
        // kept as a copy first), so that the next start watches the same ports.
        const std::string saved = zembrik.process.SettingsText();
        for (const std::string& part :
             {std::string("\"firstrun\"=\"0\""),
              "\"number\"=\"" + std::to_string(tcpPort) + "\"\n\"protocol\"=\"tcp\"",
              "\"number\"=\"" + std::to_string(udpPort) + "\"\n\"protocol\"=\"udp\""}) {
            EXPECT_NE(saved.find(part), std::string::npos) << part << " in\n" << saved;
        }
        if (c.text == garbage) {
            EXPECT_EQ(ReadFile(path + ".damaged"), garbage);
        }
    }
}

TEST(Service, AnUnchangedFileReopensNothing) {
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    kill(static_cast<pid_t>(zembrik.process.Pid()), SIGUSR1);
    ASSERT_TRUE(zembrik.WaitForMessages("Re-reading the settings file."));
    // A second reload's line shows the first was applied in full.
    kill(static_cast<pid_t>(zembrik.process.Pid()), SIGUSR1);
    ASSERT_TRUE(zembrik.WaitForMessages("Re-reading the settings file.", 2));
    EXPECT_EQ(zembrik.NewMessages(), (std::vector<std::string>{"Re-reading the settings file.",
                                                               "Re-reading the settings file."}));
    TcpAttacker attacker(static_cast<std::uint16_t>(port));
    EXPECT_TRUE(attacker.Connected());
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
}

TEST(Service, TellsTheServiceManagerWhenReadyReloadingAndStopping) {
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    WatchedProgram zembrik(setup);
    NotifySocket manager(zembrik.process.Dir().File("notify"));
    ASSERT_TRUE(manager.Bound());
    zembrik.process.SetEnv("NOTIFY_SOCKET", manager.path);
    ASSERT_TRUE(zembrik.process.Start());

    EXPECT_EQ(manager.Next(), "READY=1");
    // Ready means listening: the port's line is already in the log.
    EXPECT_FALSE(zembrik.process.LogLines().empty());
    TcpAttacker attacker(static_cast<std::uint16_t>(port));
    EXPECT_TRUE(attacker.Connected());

    kill(static_cast<pid_t>(zembrik.process.Pid()), SIGUSR1);
    EXPECT_EQ(manager.Next(), "RELOADING=1");
    EXPECT_EQ(manager.Next(), "READY=1");
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    EXPECT_EQ(manager.Next(1s), "STOPPING=1");
}

// The user unit started while the launcher's instance runs: the second start hands over to the
// first and tells the service manager it is ready, so the unit's start succeeds.
TEST(Service, AStartThatFindsAnInstanceRunningSaysReadyAndEndsWithZero) {
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    WatchedProgram first(setup);
    ASSERT_TRUE(first.Start());

    ZembrikProcess second;
    second.ShareDirectoriesWith(first.process);
    NotifySocket manager(second.Dir().File("notify"));
    ASSERT_TRUE(manager.Bound());
    second.SetEnv("NOTIFY_SOCKET", manager.path);
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(manager.Next(),
              "READY=1\nSTATUS=Zembrik already runs; this start brought it forward");
    // It waits until the manager has read that, lest its exit be taken for a failed start;
    // taking the message closes the descriptor it waits on.
    EXPECT_EQ(manager.Next(), "BARRIER=1");
    EXPECT_EQ(second.WaitForExit(2s), 0);

    TcpAttacker attacker(static_cast<std::uint16_t>(port));
    EXPECT_TRUE(attacker.Connected());
    EXPECT_EQ(first.process.StopWithSignal(SIGTERM), 0);
}

}  // namespace
