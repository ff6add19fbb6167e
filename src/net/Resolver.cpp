/*
 * Holds the process-wide resolver behind a mutex, building the default on first use, and forms
 * forward-confirmed reverse look-ups on top of any resolver.
 */
#include "net/Resolver.h"

#include "net/HostsFileResolver.h"
#include "net/SystemResolver.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex resolverLock;
std::shared_ptr<Resolver> installed;

std::shared_ptr<Resolver> DefaultResolver() {
    auto system = std::make_shared<SystemResolver>();
    const char* hostsFile = std::getenv("ZEMBRIK_HOSTS");
    // An unset and an empty ZEMBRIK_HOSTS both give the plain system resolver.
    if (hostsFile != nullptr && *hostsFile != '\0') {
        return std::make_shared<HostsFileResolver>(hostsFile, system);
    }
    return system;
}

}  // namespace

int ConfirmedHostNameOf(Resolver& resolver, const zembrik::IpAddress& address,
                        std::string& hostName, bool& confirmed) {
    confirmed = false;
    const int error = resolver.HostNameOf(address, hostName);
    if (error != 0) {
        return error;
    }
    std::vector<zembrik::IpAddress> addresses;
    if (resolver.AddressesOf(hostName, addresses) == 0) {
        // Confirmed only when the forward answer contains this exact address; a failed forward
        // look-up leaves it false while the name is still returned with 0.
        confirmed = std::find(addresses.begin(), addresses.end(), address) != addresses.end();
    }
    return 0;
}

void SetResolver(std::shared_ptr<Resolver> resolver) {
    std::lock_guard lock(resolverLock);
    installed = std::move(resolver);
}

std::shared_ptr<Resolver> CurrentResolver() {
    std::lock_guard lock(resolverLock);
    // After SetResolver with an empty pointer, the next call builds a new default, reading
    // ZEMBRIK_HOSTS again.
    if (!installed) {
        installed = DefaultResolver();
    }
    return installed;
}
