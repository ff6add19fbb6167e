/*
 * Probes IPv6 by opening an IPv6 datagram socket through the WinSock layer and binding it to ::1,
 * giving an error description when either step fails and an empty string otherwise.
 */
#include "net/Ipv6Probe.h"

#include "net/SockError.h"
#include "net/WinsockApi.h"

namespace {

std::string ErrorDescription(int error) {
    return "Error " + std::to_string(error) + " (" + ErrorText(error) + ")";
}

}  // namespace

std::string Ipv6Unavailability() {
    tWinsockAPI& api = WinsockApi();
    const SOCKET probe = api.socket(AF_INET6, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET) {
        return ErrorDescription(api.WSAGetLastError());
    }
    TSockAddr loopback{};
    loopback.v6.sin6_family = AF_INET6;
    loopback.v6.sin6_addr = in6addr_loopback;
    const int bound = api.bind(probe, &loopback.generic, SockAddrLength(loopback));
    // The error is read before closesocket, whose own outcome could replace it.
    const int error = api.WSAGetLastError();
    api.closesocket(probe);
    return bound == 0 ? std::string() : ErrorDescription(error);
}
