// The packet watcher counts only what this host's stack takes, against the real program in a
// network namespace the test makes: a veth pair whose one end (v0, 10.77.0.1/24) is this host's
// interface and whose other end (v1, no address) is the wire on which the test puts forged
// Ethernet frames. Frames for another host's address or link address, broadcast, bad checksums,
// martian senders and SYN+FIN are never reported; a probe to an address added while the
// program runs is.
#include "e2e/RunToEnd.h"
#include "e2e/WatchedProgram.h"
#include "support/FreePort.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t fin = 0x01;
constexpr std::uint8_t syn = 0x02;
constexpr std::uint8_t ece = 0x40;

void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

std::uint16_t Checksum(const Bytes& bytes, std::size_t from, std::size_t to, std::uint32_t sum) {
    for (std::size_t i = from; i < to; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | (i + 1 < to ? bytes[i + 1] : 0));
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

struct Frame {
    const char* source;
    const char* destination;
    std::uint16_t port;
    std::uint8_t flags = fin;
    bool badChecksum = false;
    // The link address it is sent to: v0's unless another host's or broadcast.
    enum class To { ThisHost, OtherHost, Broadcast } to = To::ThisHost;
};

// Sends forged frames out of v1 in the program's network namespace, from a thread of its own
// that joins it (a namespace belongs to the thread that enters it).
class WireSender {
  public:
    explicit WireSender(qint64 pid) : pid(pid) {}

    bool Send(const std::vector<Frame>& frames) const {
        bool sent = false;
        std::thread([&] { sent = SendInNamespace(frames); }).join();
        return sent;
    }

  private:
    bool SendInNamespace(const std::vector<Frame>& frames) const {
        const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
        const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
            return false;
        }
        close(ns);
        const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP));
        ifreq request{};
        std::strncpy(request.ifr_name, "v0", IFNAMSIZ - 1);
        if (fd < 0 || ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
            return false;
        }
        std::array<std::uint8_t, 6> thisHost{};
        std::memcpy(thisHost.data(), request.ifr_hwaddr.sa_data, 6);
        sockaddr_ll wire{};
        wire.sll_family = AF_PACKET;
        wire.sll_ifindex = static_cast<int>(if_nametoindex("v1"));
        wire.sll_halen = 6;
        bool allSent = true;
        for (const Frame& frame : frames) {
            const Bytes bytes = Build(frame, thisHost);
            allSent &=
                sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&wire),
                       sizeof wire) == static_cast<ssize_t>(bytes.size());
        }
        close(fd);
        return allSent;
    }

    static Bytes Build(const Frame& frame, const std::array<std::uint8_t, 6>& thisHost) {
        Bytes bytes(14 + 20 + 20, 0);
        switch (frame.to) {
            case Frame::To::ThisHost:
                std::copy(thisHost.begin(), thisHost.end(), bytes.begin());
                break;
            case Frame::To::OtherHost:
                std::copy_n(std::array<std::uint8_t, 6>{0x02, 0, 0, 0, 0, 0x99}.begin(), 6,
                            bytes.begin());
                break;
            case Frame::To::Broadcast:
                std::fill_n(bytes.begin(), 6, 0xff);
                break;
        }
        const std::array<std::uint8_t, 6> wireAddress = {0x02, 0, 0, 0, 0, 0x01};
        std::copy(wireAddress.begin(), wireAddress.end(), bytes.begin() + 6);
        Put16(bytes, 12, ETH_P_IP);
        constexpr std::size_t ip = 14;
        bytes[ip] = 0x45;
        Put16(bytes, ip + 2, 40);
        bytes[ip + 8] = 64;
        bytes[ip + 9] = IPPROTO_TCP;
        inet_pton(AF_INET, frame.source, &bytes[ip + 12]);
        inet_pton(AF_INET, frame.destination, &bytes[ip + 16]);
        Put16(bytes, ip + 10, Checksum(bytes, ip, ip + 20, 0));
        constexpr std::size_t tcp = ip + 20;
        Put16(bytes, tcp, 33000);
        Put16(bytes, tcp + 2, frame.port);
        bytes[tcp + 7] = 1;  // sequence number
        bytes[tcp + 12] = 5 << 4;
        bytes[tcp + 13] = frame.flags;
        Put16(bytes, tcp + 14, 1024);
        // The pseudo-header: addresses, protocol, length.
        std::uint32_t pseudo = IPPROTO_TCP + 20;
        for (std::size_t i = ip + 12; i < ip + 20; i += 2) {
            pseudo += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
        }
        const std::uint16_t checksum = Checksum(bytes, tcp, tcp + 20, pseudo);
        Put16(bytes, tcp + 16,
              frame.badChecksum ? static_cast<std::uint16_t>(checksum ^ 0x5a5a) : checksum);
        return bytes;
    }

    qint64 pid;
};

bool WaitForLineStarting(const WatchedProgram& zembrik, const std::string& start,
                         std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<std::string> messages = zembrik.NewMessages();
        if (std::any_of(messages.begin(), messages.end(),
                        [&](const std::string& line) { return line.starts_with(start); })) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class HostOnlyProbes : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a network namespace of the test's own and forged frames need root";
        }
        if (RunToEnd("unshare", {"-n", "true"}, 10s) != 0 ||
            QStandardPaths::findExecutable("ip").isEmpty()) {
            GTEST_SKIP() << "network namespaces or the ip command are not available here";
        }
    }

    // Sends the frame until its line shows (the capture may be installing a filter).
    bool SeenAfterSending(const WireSender& wire, const Frame& frame, const std::string& line) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (!wire.Send({frame})) {
                return false;
            }
            if (WaitForLineStarting(*zembrik, line, 250ms)) {
                return true;
            }
        }
        return false;
    }

    const std::uint16_t watched = static_cast<std::uint16_t>(FreePort());
    const std::uint16_t readyPort = static_cast<std::uint16_t>(FreePort());
    std::unique_ptr<WatchedProgram> zembrik;
};

TEST_F(HostOnlyProbes, OnlyProbesThisHostsStackTakesAreReported) {
    WatchSetup setup;
    setup.stealthscans = true;
    setup.ports = {{watched, "tcp"}, {readyPort, "tcp", true, 60}};
    // Names come from the hosts file: nothing is looked up.
    for (int sender = 1; sender <= 17; ++sender) {
        setup.hosts.push_back("10.77.0." + std::to_string(sender) + " -");
    }
    zembrik = std::make_unique<WatchedProgram>(setup);
    zembrik->process.RunThrough(
        {"unshare", "-n", "--", "sh", "-c",
         "ip link set lo up && ip link add v0 type veth peer name v1 && "
         "ip addr add 10.77.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up && "
         "exec \"$0\" \"$@\""});
    ASSERT_TRUE(zembrik->Start()) << zembrik->process.Stderr();
    const WireSender wire(zembrik->process.Pid());
    const std::string ready = "FIN scan: 10.77.0.8 on port " + std::to_string(readyPort);
    ASSERT_TRUE(SeenAfterSending(wire, {"10.77.0.8", "10.77.0.1", readyPort}, ready));
    ASSERT_TRUE(zembrik->WaitForMessages("Port " + std::to_string(readyPort) +
                                         " disabled for 60 seconds."));

    // None of these is the host's: each sender would show in a line of its own.
    ASSERT_TRUE(wire.Send({
        {"10.77.0.11", "10.77.0.2", watched},             // another host's address
        {"10.77.0.12", "10.77.0.1", watched, fin, true},  // a bad checksum
        {"10.77.0.13", "10.77.0.1", watched, syn | fin},  // SYN+FIN
        {"127.0.0.1", "10.77.0.1", watched},              // a loopback sender
        {"10.77.0.1", "10.77.0.1", watched},              // this host's own address
        {"224.0.0.9", "10.77.0.1", watched},              // a multicast sender
        {"10.77.0.14", "10.77.0.1", watched, fin, false, Frame::To::OtherHost},
        {"10.77.0.15", "10.77.0.255", watched, fin, false, Frame::To::Broadcast},
        {"10.77.0.16", "10.77.0.1", watched, ece},  // ECE alone: odd flags
        {"10.77.0.9", "10.77.0.1", watched},        // an ordinary FIN probe
    }));
    const std::string port = " on port " + std::to_string(watched) + " tcp";
    ASSERT_TRUE(zembrik->WaitForMessages("FIN scan: 10.77.0.9" + port));
    // An address the system gives the host while the program runs is the host's at once.
    ASSERT_EQ(RunToEnd("nsenter",
                       {"-t", QString::number(zembrik->process.Pid()), "-n", "ip", "addr", "add",
                        "10.77.0.3/24", "dev", "v0"},
                       10s),
              0);
    ASSERT_TRUE(SeenAfterSending(wire, {"10.77.0.17", "10.77.0.3", watched},
                                 "FIN scan: 10.77.0.17" + port));

    std::vector<std::string> probeLines;
    for (const std::string& line : zembrik->NewMessages()) {
        if (line.find(" scan: ") != std::string::npos && line.find(port) != std::string::npos) {
            probeLines.push_back(line);
        }
    }
    EXPECT_EQ(probeLines, (std::vector<std::string>{"Odd-flags scan: 10.77.0.16" + port + " [ECE]",
                                                    "FIN scan: 10.77.0.9" + port,
                                                    "FIN scan: 10.77.0.17" + port}));
}

}  // namespace
