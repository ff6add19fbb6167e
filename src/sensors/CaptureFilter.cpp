#include "sensors/CaptureFilter.h"

namespace {

// " and (net A/n or net B/m)", or nothing.
std::string NetworksTerm(const std::vector<OwnAddresses::Network>& networks) {
    if (networks.empty() || networks.size() > maxFilterNetworks) {
        return {};
    }
    std::string term = " and (";
    for (std::size_t i = 0; i < networks.size(); ++i) {
        term += (i == 0 ? "net " : " or net ") + networks[i].address.Text() + "/" +
                std::to_string(networks[i].prefixLength);
    }
    return term + ")";
}

}  // namespace

std::string CaptureFilterFor(const std::vector<std::uint16_t>& ports,
                             const std::vector<OwnAddresses::Network>& networks) {
    if (ports.empty()) {
        return "less 1";  // no frame is shorter than one byte
    }
    const std::string ownEnd = NetworksTerm(networks);
    std::string filter = "(tcp and (";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        filter += (i == 0 ? "port " : " or port ") + std::to_string(ports[i]);
    }
    // The filter language reads IPv6 ports only right behind the fixed header (and its chain
    // walk needs loops the kernel refuses), so IPv6 that starts with a hop-by-hop, routing,
    // fragment or destination options header passes whatever it carries, and the decoder's walk
    // finds the port. Ordinary traffic rarely has such headers.
    return filter + ")" + ownEnd +
           ") or (ip6 and (ip6[6] == 0 or ip6[6] == 43 or ip6[6] == 44 or ip6[6] == 60)" + ownEnd +
           ")";
}
