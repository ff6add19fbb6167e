// The capture filter's text, and that libpcap compiles it for the "any" device's link type.
#include "sensors/CaptureFilter.h"

#include <pcap/pcap.h>

#include <gtest/gtest.h>

namespace {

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

TEST(CaptureFilterTest, NamesEveryPortForTcpOnly) {
    EXPECT_EQ(CaptureFilterFor({42001}), "tcp and (port 42001)");
    EXPECT_EQ(CaptureFilterFor({1, 65535}), "tcp and (port 1 or port 65535)");
}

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
