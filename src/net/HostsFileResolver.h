// Reverse look-ups answered from a hosts-style file, so that the whole program can be run
// against scripted attackers without root or a name server. Each line is
//     address name [delay-ms]
// where the address is dotted IPv4 or IPv6 text, name "-" means the address has no name; blank
// lines and lines starting with "#" are skipped. The file is read again on every look-up, so a test
// may rewrite it between attacks. An address that is not listed has no name. The answer comes after
// the delay, if one is given. A name leads back to every address the file gives it, and a name
// the file does not list has no address: the file stands for the whole name space, so checking
// a scripted attacker's name never asks a name server. Every other look-up goes to the resolver
// it wraps.
#pragma once

#include "net/Resolver.h"

#include <istream>
#include <memory>
#include <optional>
#include <string>

// What the file says of one address.
struct HostsEntry {
    std::string name;  // empty: the address has no name
    int delayMs = 0;   // at most ten minutes, so that a typo cannot hang a look-up
};

// The first entry for address in a file's text; lines that cannot be read are skipped.
std::optional<HostsEntry> FindHostsEntry(std::istream& file, const zembrik::IpAddress& address);

class HostsFileResolver : public Resolver {
  public:
    HostsFileResolver(std::string path, std::shared_ptr<Resolver> others);

    int HostNameOf(const zembrik::IpAddress& address, std::string& hostName) override;
    int AddressOf(const std::string& hostName, std::uint32_t& address) override;
    int AddressesOf(const std::string& hostName,
                    std::vector<zembrik::IpAddress>& addresses) override;
    int PortOf(const std::string& service, const std::string& protocol,
               std::uint16_t& port) override;
    int ServiceOf(std::uint16_t port, const std::string& protocol, std::string& service) override;

  private:
    const std::string path;
    const std::shared_ptr<Resolver> others;
};
