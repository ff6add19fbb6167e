// The kernel filter of the packet watcher: TCP segments to or from the watched ports, over IPv4
// and IPv6 (with or without extension headers), in the filter language pcap_compile reads. With
// this host's networks it passes only segments with one of them at one end; beyond
// maxFilterNetworks, or with none known, the classifier alone sorts them out. With no port it
// matches nothing.
#pragma once

#include "sensors/OwnAddresses.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t maxFilterNetworks = 32;

std::string CaptureFilterFor(const std::vector<std::uint16_t>& ports,
                             const std::vector<OwnAddresses::Network>& networks = {});
