// The kernel filter of the packet watcher: TCP segments to or from the watched ports, over IPv4
// and IPv6 (with or without extension headers), in the filter language pcap_compile reads. With
// no port it matches nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string CaptureFilterFor(const std::vector<std::uint16_t>& ports);
