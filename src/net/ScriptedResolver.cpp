#include "net/ScriptedResolver.h"

#include "net/SockError.h"
#include "net/SystemResolver.h"

#include <thread>

void ScriptedResolver::AddHost(const std::string& address, const std::string& name) {
    std::lock_guard guard(lock);
    const zembrik::IpAddress parsed =
        zembrik::IpAddress::Parse(address).value_or(zembrik::IpAddress());
    names[parsed.Text()] = name;
    if (parsed.Family() == AF_INET) {
        // Only the single-address map is limited to IPv4; AddressesOf scans names, so an IPv6 host
        // still confirms. A later AddHost with the same name replaces its IPv4 entry.
        addresses[name] = parsed.Ipv4();
    }
}

void ScriptedResolver::AddUnconfirmedHost(const std::string& address, const std::string& name) {
    std::lock_guard guard(lock);
    // Kept apart from names, which AddressesOf scans, so these names never lead back to an
    // address.
    unconfirmedNames[zembrik::IpAddress::Parse(address).value_or(zembrik::IpAddress()).Text()] =
        name;
}

void ScriptedResolver::SetDelay(std::chrono::milliseconds newDelay) {
    std::lock_guard guard(lock);
    delay = newDelay;
}

void ScriptedResolver::Hold() {
    std::lock_guard guard(lock);
    held = true;
}

void ScriptedResolver::HoldAddress(const std::string& address) {
    std::lock_guard guard(lock);
    heldAddresses.insert(zembrik::IpAddress::Parse(address).value_or(zembrik::IpAddress()).Text());
}

void ScriptedResolver::Release() {
    {
        std::lock_guard guard(lock);
        held = false;
        heldAddresses.clear();
    }
    // Waiters re-check their condition after waking, so a look-up whose address is held again
    // before it wakes keeps waiting.
    released.notify_all();
}

int ScriptedResolver::ReverseLookupsStarted() const {
    std::lock_guard guard(lock);
    return reverseLookups;
}

int ScriptedResolver::HostNameOf(const zembrik::IpAddress& address, std::string& hostName) {
    std::unique_lock guard(lock);
    // Counted before the wait, so a test can see that a look-up has reached the hold.
    ++reverseLookups;
    released.wait(guard, [&] { return !held && !heldAddresses.contains(address.Text()); });
    std::chrono::milliseconds wait = delay;
    // The delay is read under the lock, then slept unlocked, so other look-ups and test calls go
    // on meanwhile; a later SetDelay affects only look-ups that read it afterwards.
    guard.unlock();
    std::this_thread::sleep_for(wait);
    guard.lock();
    // An address in both tables answers with its confirmed name.
    for (const auto* table : {&names, &unconfirmedNames}) {
        if (const auto found = table->find(address.Text()); found != table->end()) {
            hostName = found->second;
            return 0;
        }
    }
    return WSAHOST_NOT_FOUND;
}

int ScriptedResolver::AddressOf(const std::string& hostName, std::uint32_t& address) {
    std::lock_guard guard(lock);
    auto found = addresses.find(hostName);
    if (found == addresses.end()) {
        return WSAHOST_NOT_FOUND;
    }
    address = found->second;
    return 0;
}

int ScriptedResolver::AddressesOf(const std::string& hostName,
                                  std::vector<zembrik::IpAddress>& found) {
    std::lock_guard guard(lock);
    for (const auto& [address, name] : names) {
        if (name == hostName) {
            // Keys came from Text, so they parse back; matching addresses come in key order.
            found.push_back(zembrik::IpAddress::Parse(address).value_or(zembrik::IpAddress()));
        }
    }
    return found.empty() ? WSAHOST_NOT_FOUND : 0;
}

int ScriptedResolver::PortOf(const std::string& service, const std::string& protocol,
                             std::uint16_t& port) {
    // A fresh SystemResolver answers each service look-up.
    return SystemResolver().PortOf(service, protocol, port);
}

int ScriptedResolver::ServiceOf(std::uint16_t port, const std::string& protocol,
                                std::string& service) {
    return SystemResolver().ServiceOf(port, protocol, service);
}
