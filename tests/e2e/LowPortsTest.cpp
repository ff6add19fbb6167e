// A normal user's start on a desktop where the package is installed, watching ports below 1024
// as the first run does: in the capture helper's group the helper binds them and the program
// watches them, holding no privilege itself; outside the group nothing is watched and the log
// says what to do. The program runs as nobody through setpriv (needs root, setpriv, setcap).
#include "e2e/CaptureHelperCopy.h"
#include "e2e/WatchedProgram.h"
#include "support/ProcessStatus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ::testing::Contains;

// A port below 1024 that nothing holds for the protocol on any IPv4 address, and not the other,
// among the 200 from first on.
int FreeLowPort(int type, int first, int other = 0) {
    for (int port = first; port < first + 200; ++port) {
        if (port == other) {
            continue;
        }
        const int probe = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (free) {
            return port;
        }
    }
    return 0;
}

bool Connects(int port) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(client);
    return connected;
}

class LowPorts : public testing::Test {
  protected:
    void SetUp() override {
        if (!helper.Usable()) {
            GTEST_SKIP() << "needs root, setpriv and setcap to install a helper with capabilities";
        }
    }
    // Each test chooses its ports from a range of its own: run side by side, one would otherwise
    // watch the port that the other expects nobody to hold.
    void ChoosePorts(int first) {
        tcpPort = FreeLowPort(SOCK_STREAM, first);
        udpPort = FreeLowPort(SOCK_DGRAM, first, tcpPort);
        ASSERT_NE(tcpPort, 0);
        ASSERT_NE(udpPort, 0);
        setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
    }

    CaptureHelperCopy helper;
    int tcpPort = 0;
    int udpPort = 0;
    WatchSetup setup;
};

TEST_F(LowPorts, AMemberOfTheHelpersGroupHasThemWatchedWithoutPrivilege) {
    ASSERT_NO_FATAL_FAILURE(ChoosePorts(600));
    WatchedProgram zembrik(setup);
    helper.RunUnprivileged(zembrik.process);
    ASSERT_TRUE(zembrik.Start()) << zembrik.process.Stderr();
    const std::vector<std::string> started = zembrik.process.LogMessages();
    EXPECT_THAT(started, Contains("Ready using port " + std::to_string(tcpPort) + " tcp"));
    EXPECT_THAT(started, Contains("Ready using port " + std::to_string(udpPort) + " udp"));
    const auto pid = static_cast<long>(zembrik.process.Pid());
    EXPECT_EQ(ProcessStatusField(pid, "CapEff"), "0000000000000000");
    EXPECT_EQ(ProcessStatusField(pid, "Uid").substr(0, 5), "65534");

    ASSERT_TRUE(Connects(tcpPort));
    EXPECT_TRUE(zembrik.process.WaitForLogLine("Connection: 127.0.0.1"));
}

TEST_F(LowPorts, OutsideTheGroupNothingIsWatchedAndTheLogSaysWhatToDo) {
    ASSERT_NO_FATAL_FAILURE(ChoosePorts(800));
    WatchedProgram zembrik(setup);
    helper.RunUnprivileged(zembrik.process, false);
    ASSERT_TRUE(zembrik.Start()) << zembrik.process.Stderr();
    EXPECT_TRUE(zembrik.process.WaitForLogLine("No port is watched: join the group zembrik"));
    EXPECT_THAT(zembrik.process.LogMessages(),
                Contains("Port " + std::to_string(tcpPort) + " is already in use."));
    EXPECT_FALSE(Connects(tcpPort));
}

}  // namespace
