// The watched ports that made a port scan, each with its protocol, for the alerts that name them:
// "21/tcp, 22/tcp, 53/udp", in the order of their numbers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

class ScanPorts {
  public:
    void Add(std::uint16_t port, std::string_view protocol);
    bool Empty() const { return ports.empty(); }
    std::string Text() const;

  private:
    std::set<std::pair<std::uint16_t, std::string>> ports;
};
