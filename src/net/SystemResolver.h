// Look-ups answered by the C library: reverse look-ups through getnameinfo with NI_NAMEREQD (so
// the hosts file counts and a bare address is no answer), forward look-ups through getaddrinfo,
// services through the services database.
#pragma once

#include "net/Resolver.h"

class SystemResolver : public Resolver {
  public:
    int HostNameOf(const zembrik::IpAddress& address, std::string& hostName) override;
    int AddressOf(const std::string& hostName, std::uint32_t& address) override;
    int AddressesOf(const std::string& hostName,
                    std::vector<zembrik::IpAddress>& addresses) override;
    int PortOf(const std::string& service, const std::string& protocol,
               std::uint16_t& port) override;
    int ServiceOf(std::uint16_t port, const std::string& protocol, std::string& service) override;
};
