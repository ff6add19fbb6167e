#include "watch/SenderLookup.h"

#include "net/SockCtrl.h"
#include "net/SockError.h"
#include "watch/HostNameCheck.h"

std::string PeerAddressOf(TSocketBase& connection) {
    std::string address;
    std::uint16_t port = 0;
    AddressToText(connection.SockAddr(), address, port);
    return address;
}

std::string CheckedReverseLookup(TSockCtrl& component, const std::string& address) {
    try {
        return CheckedHostName(component.LookupHostName(address));
    } catch (const ESockError&) {
        return {};  // no name, or an address such as 0.0.0.0 that cannot be looked up
    }
}
