// This host's own addresses, per interface, as the system has them now (an AddressMonitor keeps
// them current). A segment counts only when it is addressed to one of them on the interface it
// arrived on; on a loopback interface every own address is local, as is the whole network of a
// loopback address (127.0.0.0/8).
#pragma once

#include "address/IpAddress.h"

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

class OwnAddresses {
  public:
    struct Network {
        zembrik::IpAddress address;
        int prefixLength = 0;
        bool operator<(const Network& other) const {
            return std::tie(address, prefixLength) < std::tie(other.address, other.prefixLength);
        }
        bool operator==(const Network&) const = default;
    };

    // An address the system gave the interface; a loopback address (host scope) marks the
    // interface as a loopback one and makes its whole network local.
    void Add(int interfaceIndex, const zembrik::IpAddress& address, int prefixLength,
             bool loopback);
    void Remove(int interfaceIndex, const zembrik::IpAddress& address);
    void Clear() { interfaces.clear(); }
    bool Empty() const { return interfaces.empty(); }

    // The interface holds a loopback address.
    bool IsLoopback(int interfaceIndex) const;
    // The address is local to this host, on any interface.
    bool IsOwn(const zembrik::IpAddress& address) const;
    // A packet to the address arriving on the interface is for this host. On an unknown
    // interface (index 0: a capture without interface numbers) any own address counts.
    bool IsOwnOn(int interfaceIndex, const zembrik::IpAddress& address) const;
    // Every local network: each address alone (its full length), and loopback networks whole
    // (network bits only).
    std::vector<Network> Networks() const;

  private:
    struct Interface {
        std::map<zembrik::IpAddress, int> addresses;  // with their prefix length
        std::set<zembrik::IpAddress> loopbackAddresses;
    };
    bool OnLoopbackNetwork(const zembrik::IpAddress& address) const;

    std::map<int, Interface> interfaces;
};

// 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(const zembrik::IpAddress& address);
// The address with every bit past the prefix cleared.
zembrik::IpAddress NetworkOf(const zembrik::IpAddress& address, int prefixLength);
// Whether address lies in the network of `network` with the prefix length.
bool InNetwork(const zembrik::IpAddress& address, const zembrik::IpAddress& network,
               int prefixLength);
