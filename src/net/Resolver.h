// The one door through which the socket layer reaches name and service look-ups. The system
// implementation asks the C library; tests install a scripted one, and the environment variable
// ZEMBRIK_HOSTS replaces the reverse look-ups with a hosts-style file. Look-ups run on worker
// threads, so every implementation must be safe to call from several threads at once.
#pragma once

#include "address/IpAddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Resolver {
  public:
    virtual ~Resolver() = default;

    // Each returns a WinSock error number: 0, or 11001 to 11004 when there is no answer.
    // Forward look-ups give IPv4 addresses in network byte order; ports are in host byte order.
    virtual int HostNameOf(const zembrik::IpAddress& address, std::string& hostName) = 0;
    virtual int AddressOf(const std::string& hostName, std::uint32_t& address) = 0;
    // Every IPv4 and IPv6 address of the name: what a reverse name is checked against.
    virtual int AddressesOf(const std::string& hostName,
                            std::vector<zembrik::IpAddress>& addresses) = 0;
    virtual int PortOf(const std::string& service, const std::string& protocol,
                       std::uint16_t& port) = 0;
    virtual int ServiceOf(std::uint16_t port, const std::string& protocol,
                          std::string& service) = 0;
};

// The reverse name of the address, and whether that name leads back to the address. Anyone can
// give his own addresses any reverse name (the owner of an address range runs its reverse zone),
// but a name resolves forward only where the owner of that name's domain says: only a confirmed
// name may decide anything. Returns the reverse look-up's error; a name whose forward look-up
// fails is kept, unconfirmed.
int ConfirmedHostNameOf(Resolver& resolver, const zembrik::IpAddress& address,
                        std::string& hostName, bool& confirmed);

// Installs the resolver every later look-up uses; an empty pointer restores the default (the
// system's, with ZEMBRIK_HOSTS honoured). Look-ups already running keep the one they started
// with.
void SetResolver(std::shared_ptr<Resolver> resolver);
std::shared_ptr<Resolver> CurrentResolver();
