/*
 * Ports are kept as a set of number and protocol pairs, so duplicates drop and Text joins them by
 * number, then by protocol.
 */
#include "watch/ScanPorts.h"

void ScanPorts::Add(std::uint16_t port, std::string_view protocol) {
    ports.emplace(port, std::string(protocol));
}

std::string ScanPorts::Text() const {
    std::string text;
    for (const auto& [port, protocol] : ports) {
        text += (text.empty() ? "" : ", ") + std::to_string(port) + "/" + protocol;
    }
    return text;
}
