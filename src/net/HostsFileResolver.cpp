/*
 * Answers reverse look-ups and address-list look-ups from a hosts-style file with an address, a
 * name and an optional delay in milliseconds on each line. Single-address, port and service
 * look-ups go to the wrapped resolver. The file is read anew on each call, so edits count at once.
 */
#include "net/HostsFileResolver.h"

#include "net/SockError.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr int longestDelayMs = 10 * 60 * 1000;

}  // namespace

std::optional<HostsEntry> FindHostsEntry(std::istream& file, const zembrik::IpAddress& address) {
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string addressText, name;
        // Lines with fewer than two fields and comment lines are skipped; the extraction
        // guarantees addressText is not empty.
        if (!(fields >> addressText >> name) || addressText[0] == '#') {
            continue;
        }
        // An address that does not parse compares unequal and is skipped; the first matching line
        // wins.
        if (zembrik::IpAddress::Parse(addressText) != address) {
            continue;
        }
        int delayMs = 0;
        if (!(fields >> delayMs) || delayMs < 0) {
            delayMs = 0;
        }
        return HostsEntry{name == "-" ? "" : name, std::min(delayMs, longestDelayMs)};
    }
    return std::nullopt;
}

namespace {

// Every address the file gives the name.
std::vector<zembrik::IpAddress> AddressesNamed(const std::string& path, const std::string& name) {
    std::vector<zembrik::IpAddress> addresses;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string addressText, listedName;
        // Only the first name on a line is compared, and exactly.
        if (!(fields >> addressText >> listedName) || addressText[0] == '#' || listedName != name) {
            continue;
        }
        if (const std::optional<zembrik::IpAddress> address =
                zembrik::IpAddress::Parse(addressText)) {
            addresses.push_back(*address);
        }
    }
    return addresses;
}

}  // namespace

HostsFileResolver::HostsFileResolver(std::string path, std::shared_ptr<Resolver> others)
    : path(std::move(path)), others(std::move(others)) {}

int HostsFileResolver::HostNameOf(const zembrik::IpAddress& address, std::string& hostName) {
    // An unreadable file lists nothing.
    std::ifstream file(path);
    const std::optional<HostsEntry> entry = FindHostsEntry(file, address);
    if (!entry) {
        return WSAHOST_NOT_FOUND;
    }
    // The delay is waited on the calling thread, even when the entry names no host and the result
    // is then not found.
    std::this_thread::sleep_for(std::chrono::milliseconds(entry->delayMs));
    if (entry->name.empty()) {
        return WSAHOST_NOT_FOUND;
    }
    hostName = entry->name;
    return 0;
}

int HostsFileResolver::AddressOf(const std::string& hostName, std::uint32_t& address) {
    return others->AddressOf(hostName, address);
}

int HostsFileResolver::AddressesOf(const std::string& hostName,
                                   std::vector<zembrik::IpAddress>& addresses) {
    addresses = AddressesNamed(path, hostName);
    // There is no fallback: a name absent from the file is not found here even when the wrapped
    // resolver knows it.
    return addresses.empty() ? WSAHOST_NOT_FOUND : 0;
}

int HostsFileResolver::PortOf(const std::string& service, const std::string& protocol,
                              std::uint16_t& port) {
    return others->PortOf(service, protocol, port);
}

int HostsFileResolver::ServiceOf(std::uint16_t port, const std::string& protocol,
                                 std::string& service) {
    return others->ServiceOf(port, protocol, service);
}
