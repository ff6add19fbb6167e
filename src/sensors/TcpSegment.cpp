/*
 * Gives the address's usual text form, or an empty string when inet_ntop fails.
 */
#include "sensors/TcpSegment.h"

#include <arpa/inet.h>

std::string AddressText(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(address.family, address.bytes.data(), text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}
