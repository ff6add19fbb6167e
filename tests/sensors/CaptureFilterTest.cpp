// The capture filter's text, and that libpcap compiles it for the "any" device's link type.
#include "sensors/CaptureFilter.h"

#include <pcap/pcap.h>

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The filter is compiled, with optimizing on and no netmask, for the link type that libpcap gives
// the "any" device, on a handle with no device behind it. The program is freed only if compiling
// succeeded.
bool Compiles(const std::string& filter) {
    pcap_t* dead = pcap_open_dead(DLT_LINUX_SLL, 256);
    bpf_program program{};
    const bool compiled =
        pcap_compile(dead, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (compiled) {
        pcap_freecode(&program);
    }
    pcap_close(dead);
    return compiled;
}

// Byte 6 of an IPv6 header is its next-header field. IPv6 packets whose next header is one of
// these values pass without a port check.
constexpr const char* extensionHeaders =
    " or (ip6 and (ip6[6] == 0 or ip6[6] == 43 or ip6[6] == 44 or ip6[6] == 60))";

TEST(CaptureFilterTest, NamesEveryPortForTcpAndPassesIpv6BehindExtensionHeaders) {
    EXPECT_EQ(CaptureFilterFor({42001}), std::string("(tcp and (port 42001))") + extensionHeaders);
    // Several ports are joined with "or" inside the tcp clause, in the order they were given.
    EXPECT_EQ(CaptureFilterFor({1, 65535}),
              std::string("(tcp and (port 1 or port 65535))") + extensionHeaders);
}

// The most networks the filter names, IPv4 and IPv6, the loopback ones whole.
std::vector<OwnAddresses::Network> ManyNetworks() {
    std::vector<OwnAddresses::Network> networks = {{*zembrik::IpAddress::Parse("127.0.0.0"), 8},
                                                   {*zembrik::IpAddress::Parse("::1"), 128}};
    for (std::size_t i = networks.size(); i < maxFilterNetworks; ++i) {
        const std::string address =
            i % 2 == 0 ? "10.0.0." + std::to_string(i) : "2001:db8::" + std::to_string(i);
        networks.push_back({*zembrik::IpAddress::Parse(address), i % 2 == 0 ? 32 : 128});
    }
    return networks;
}

TEST(CaptureFilterTest, NamesThisHostsNetworksUpToItsLimit) {
    const std::vector<OwnAddresses::Network> two = {{*zembrik::IpAddress::Parse("127.0.0.0"), 8},
                                                    {*zembrik::IpAddress::Parse("10.0.0.5"), 32}};
    // The same "net" clause is added to both branches, so the extension-header branch is also
    // limited to this host's networks.
    const std::string ownEnd = " and (net 127.0.0.0/8 or net 10.0.0.5/32)";
    EXPECT_EQ(CaptureFilterFor({42001}, two),
              "(tcp and (port 42001)" + ownEnd +
                  ") or (ip6 and (ip6[6] == 0 or ip6[6] == 43 or ip6[6] == 44 or ip6[6] == 60)" +
                  ownEnd + ")");
    std::vector<OwnAddresses::Network> tooMany = ManyNetworks();
    tooMany.push_back({*zembrik::IpAddress::Parse("192.0.2.1"), 32});
    // One network over the limit drops the network clause altogether, and the filter is the same
    // as with no networks.
    EXPECT_EQ(CaptureFilterFor({42001}, tooMany), CaptureFilterFor({42001}));
}

TEST(CaptureFilterTest, TheKernelTakesEveryFilter) {
    // A filter the kernel refuses is run by libpcap on every packet in the process instead: it
    // works, but a flood then costs the watcher dearly. The kernel checks a program as it is
    // attached to any socket; an unprivileged datagram socket will do.
    std::vector<std::uint16_t> fiftyPorts;
    for (std::uint16_t port = 1; port <= 50; ++port) {
        fiftyPorts.push_back(static_cast<std::uint16_t>(port * 1000));
    }
    // These run from no ports and no networks up to fifty ports with the most networks allowed.
    const std::pair<std::vector<std::uint16_t>, std::vector<OwnAddresses::Network>> filters[] = {
        {{}, {}},
        {{42001}, {}},
        {{1, 2, 3, 65535}, {}},
        {{42001}, ManyNetworks()},
        {fiftyPorts, ManyNetworks()},
    };
    for (const auto& [ports, networks] : filters) {
        const std::string filter = CaptureFilterFor(ports, networks);
        // The filter is compiled for SLL2 here, while Compiles below uses SLL.
        pcap_t* dead = pcap_open_dead(DLT_LINUX_SLL2, 256);
        bpf_program program{};
        ASSERT_EQ(pcap_compile(dead, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN), 0)
            << filter;
        // The instructions libpcap compiled are handed to the kernel in its own sock_fprog form,
        // with the length narrowed to unsigned short.
        const sock_fprog kernelProgram{static_cast<unsigned short>(program.bf_len),
                                       reinterpret_cast<sock_filter*>(program.bf_insns)};
        const int socketFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(setsockopt(socketFd, SOL_SOCKET, SO_ATTACH_FILTER, &kernelProgram,
                             sizeof kernelProgram),
                  0)
            << filter << ": " << std::strerror(errno);
        close(socketFd);
        pcap_freecode(&program);
        pcap_close(dead);
    }
}

// Fifty consecutive ports, no ports at all, and one port must each compile.
TEST(CaptureFilterTest, EveryFilterCompilesUpToFiftyPortsAndNone) {
    std::vector<std::uint16_t> ports;
    for (std::uint16_t port = 1000; port < 1050; ++port) {
        ports.push_back(port);
    }
    EXPECT_TRUE(Compiles(CaptureFilterFor(ports)));
    EXPECT_TRUE(Compiles(CaptureFilterFor({})));
    EXPECT_TRUE(Compiles(CaptureFilterFor({42001})));
}

}  // namespace
