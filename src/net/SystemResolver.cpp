/*
 * Answers the resolver's five look-ups with the C library's reentrant calls, converting between
 * the layer's address and port forms and the system's. Host look-ups turn a failure into a WinSock
 * error through WinsockErrorFromLookup. Service look-ups give WSANO_DATA whenever no entry comes
 * back. Every look-up returns 0 on success and leaves its answer in the out parameter.
 */
#include "net/SystemResolver.h"

#include "net/PosixErrors.h"
#include "net/SockError.h"
#include "net/WinsockApi.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The services database spells protocols in lower case; WinSock took any case.
std::string LowerCase(std::string text) {
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

int SystemResolver::HostNameOf(const zembrik::IpAddress& address, std::string& hostName) {
    // Zeroed, so the port and all other fields stay 0; any family other than AF_INET6 is filled in
    // as IPv4.
    TSockAddr peer{};
    if (address.Family() == AF_INET6) {
        peer.v6.sin6_family = AF_INET6;
        peer.v6.sin6_addr = address.Ipv6();
    } else {
        peer.v4.sin_family = AF_INET;
        peer.v4.sin_addr.s_addr = address.Ipv4();
    }
    std::array<char, NI_MAXHOST> name{};
    // The length passed follows the family set above: the sockaddr_in size for IPv4, the
    // sockaddr_in6 size for IPv6.
    int result = getnameinfo(&peer.generic, SockAddrLength(peer), name.data(), name.size(), nullptr,
                             0, NI_NAMEREQD);
    if (result != 0) {
        return asyncsock::WinsockErrorFromLookup(result);
    }
    hostName = name.data();
    return 0;
}

int SystemResolver::AddressOf(const std::string& hostName, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // Only IPv4 is asked for, and only the first answer is kept, still in network byte order.
    int result = getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        return asyncsock::WinsockErrorFromLookup(result);
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 0;
}

int SystemResolver::AddressesOf(const std::string& hostName,
                                std::vector<zembrik::IpAddress>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
    addrinfo* found = nullptr;
    const int result = getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        return asyncsock::WinsockErrorFromLookup(result);
    }
    // Entries are appended, so addresses already in the vector stay in front of the new ones.
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        addresses.push_back(zembrik::IpAddress::FromSockAddr(*entry->ai_addr));
    }
    freeaddrinfo(found);
    return 0;
}

int SystemResolver::PortOf(const std::string& service, const std::string& protocol,
                           std::uint16_t& port) {
    servent entry{};
    servent* found = nullptr;
    std::array<char, 4096> buffer{};
    // The call's own return value is not used; found is left null on any failure, and that is what
    // is tested next.
    getservbyname_r(service.c_str(), LowerCase(protocol).c_str(), &entry, buffer.data(),
                    buffer.size(), &found);
    if (found == nullptr) {
        return WSANO_DATA;
    }
    // The database holds s_port in network order; the caller gets it in host order.
    port = ntohs(static_cast<std::uint16_t>(found->s_port));
    return 0;
}

int SystemResolver::ServiceOf(std::uint16_t port, const std::string& protocol,
                              std::string& service) {
    servent entry{};
    servent* found = nullptr;
    std::array<char, 4096> buffer{};
    // The port arrives in host order and is swapped for the call, the reverse of PortOf.
    getservbyport_r(htons(port), LowerCase(protocol).c_str(), &entry, buffer.data(), buffer.size(),
                    &found);
    if (found == nullptr) {
        return WSANO_DATA;
    }
    service = found->s_name;
    return 0;
}
