// A resolver whose answers a test writes: names for addresses (both directions), an optional
// delay, and a hold that keeps every reverse look-up waiting until the test releases it, so a
// test can keep a look-up open while other notifications arrive and timers tick. Service
// look-ups go to the system's services database. Install it with SetResolver; a test that
// holds look-ups must release them before it ends, as the waiting workers keep it alive.
#pragma once

#include "net/Resolver.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

class ScriptedResolver : public Resolver {
  public:
    // The address (dotted or IPv6 text) gets this name, and the name leads back to the address
    // (for the single-address forward look-up only when it is IPv4, as that one gives IPv4 only).
    // A name given to several addresses leads back to each.
    void AddHost(const std::string& address, const std::string& name);
    // The address gets this name, but the name does not lead back to it: a reverse zone that
    // names its addresses after someone else.
    void AddUnconfirmedHost(const std::string& address, const std::string& name);
    // Every reverse look-up answers only after this delay.
    void SetDelay(std::chrono::milliseconds delay);
    // Reverse look-ups started from now on wait until Release.
    void Hold();
    // Reverse look-ups of this address only wait until Release: a slow reverse zone beside
    // quick ones.
    void HoldAddress(const std::string& address);
    void Release();
    // How many reverse look-ups have started, including those still waiting.
    int ReverseLookupsStarted() const;

    int HostNameOf(const zembrik::IpAddress& address, std::string& hostName) override;
    int AddressOf(const std::string& hostName, std::uint32_t& address) override;
    int AddressesOf(const std::string& hostName,
                    std::vector<zembrik::IpAddress>& addresses) override;
    int PortOf(const std::string& service, const std::string& protocol,
               std::uint16_t& port) override;
    int ServiceOf(std::uint16_t port, const std::string& protocol, std::string& service) override;

  private:
    mutable std::mutex lock;
    std::condition_variable released;
    std::map<std::string, std::string> names;             // by address text
    std::map<std::string, std::string> unconfirmedNames;  // by address text
    std::map<std::string, std::uint32_t> addresses;
    std::chrono::milliseconds delay{0};
    bool held = false;
    std::set<std::string> heldAddresses;  // by address text
    int reverseLookups = 0;
};
