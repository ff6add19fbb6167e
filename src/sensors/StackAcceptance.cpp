/*
 * These tests use the segment's addresses, interface index and checksum flag, and ask OwnAddresses
 * which addresses are this host's and on which interface.
 */
#include "sensors/StackAcceptance.h"

#include <sys/socket.h>

#include <algorithm>

bool IsMartianSource(const zembrik::IpAddress& source) {
    const std::uint8_t* bytes = source.Bytes();
    if (source.Family() == AF_INET) {
        // 0.0.0.0/8, multicast 224.0.0.0/4, reserved 240.0.0.0/4 with the broadcast address.
        return bytes[0] == 0 || bytes[0] >= 224;
    }
    // An address of any other family counts as martian.
    if (source.Family() != AF_INET6) {
        return true;
    }
    // (IPv4-mapped senders never get here: the decoder drops them.)
    return source.IsUnspecified() || bytes[0] == 0xff;
}

bool AcceptedOnArrival(const TcpSegment& segment, const OwnAddresses& own) {
    // With no interface index, loopback is judged by the destination address; with one, by the
    // interface itself.
    const bool loopback = segment.interfaceIndex == 0 ? IsLoopbackAddress(segment.destination)
                                                      : own.IsLoopback(segment.interfaceIndex);
    if (segment.checksumBad && !loopback) {
        return false;
    }
    if (!own.IsOwnOn(segment.interfaceIndex, segment.destination) ||
        IsMartianSource(segment.source)) {
        return false;
    }
    // On loopback, every sender that passed the tests above is accepted. On any other interface, a
    // loopback or own source address means the system drops the segment.
    return loopback || (!IsLoopbackAddress(segment.source) && !own.IsOwn(segment.source));
}

bool SentByThisHost(const TcpSegment& segment, const OwnAddresses& own) {
    return own.IsOwn(segment.source);
}
