/*
 * Tracks the host's IPv4 and IPv6 addresses in an OwnAddresses table through a NETLINK_ROUTE
 * socket. The constructor binds to the address groups and calls RequestDump, which clears the
 * table and polls until the dump ends. After that, ReadNotices drains the non-blocking descriptor
 * whenever it is readable. Both paths go through ReadBatch, which splits each datagram into
 * messages, and Apply, which turns RTM_NEWADDR into Add and RTM_DELADDR into Remove. If opening
 * fails, socket stays -1 and failure holds the reason.
 */
#include "sensors/AddressMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// How long the first dump may take before the monitor gives up.
constexpr int dumpMilliseconds = 2000;

// Reads errno, so it must be called straight after the call that failed.
std::string Problem(const char* what) {
    return std::string("could not read this host's addresses (") + what + ": " +
           std::strerror(errno) + ")";
}

}  // namespace

AddressMonitor::AddressMonitor(OwnAddresses& addresses) : addresses(addresses) {
    socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket < 0) {
        failure = Problem("socket");
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    // Joining the groups before sending the dump request means notices that arrive during the dump
    // are queued rather than missed.
    if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || !RequestDump()) {
        failure = Problem("rtnetlink");
        close(socket);
        socket = -1;
    }
}

AddressMonitor::~AddressMonitor() {
    if (socket >= 0) {
        close(socket);
    }
}

bool AddressMonitor::RequestDump() {
    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ifa_family = AF_UNSPEC;
    if (send(socket, &request, sizeof request, 0) != sizeof request) {
        return false;
    }
    // The table is cleared only after the request has gone out, so a failed send leaves the old
    // addresses in place.
    addresses.Clear();
    bool dumpDone = false;
    while (!dumpDone) {
        pollfd wait{socket, POLLIN, 0};
        // Each wait for the next batch may take up to two seconds; a timeout or a poll error
        // abandons the dump.
        if (poll(&wait, 1, dumpMilliseconds) <= 0) {
            return false;
        }
        // EAGAIN or EINTR means no batch could be read yet, so the loop polls again.
        if (ReadBatch(dumpDone) < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool AddressMonitor::ReadNotices() {
    bool changed = false;
    for (;;) {
        bool dumpDone = false;
        const int result = ReadBatch(dumpDone);
        if (result < 0) {
            if (errno == ENOBUFS) {
                // Notices were lost: the whole table is read again.
                RequestDump();
                return true;
            }
            return changed;
        }
        // The loop ends only on a read error. Once the socket is drained, the read fails with
        // EAGAIN and the function returns what changed.
        changed |= result == 1;
    }
}

int AddressMonitor::ReadBatch(bool& dumpDone) {
    alignas(nlmsghdr) std::array<char, 32768> buffer;
    const ssize_t length = recv(socket, buffer.data(), buffer.size(), 0);
    if (length <= 0) {
        // A zero-length read is treated the same as an empty socket.
        if (length == 0) {
            errno = EAGAIN;
        }
        return -1;
    }
    bool changed = false;
    auto remaining = static_cast<unsigned int>(length);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
         NLMSG_OK(message, remaining); message = NLMSG_NEXT(message, remaining)) {
        // NLMSG_DONE or an error message ends a dump; when called from ReadNotices, the flag is
        // simply dropped.
        if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
            dumpDone = true;
        } else {
            changed |= Apply(message);
        }
    }
    return changed ? 1 : 0;
}

bool AddressMonitor::Apply(const void* data) {
    const auto* message = static_cast<const nlmsghdr*>(data);
    if ((message->nlmsg_type != RTM_NEWADDR && message->nlmsg_type != RTM_DELADDR) ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
        return false;
    }
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
    const std::size_t addressSize = info->ifa_family == AF_INET    ? 4
                                    : info->ifa_family == AF_INET6 ? 16
                                                                   : 0;
    if (addressSize == 0) {
        return false;
    }
    // IFA_LOCAL is the own end of a point-to-point link, where IFA_ADDRESS is the peer's.
    const unsigned char* local = nullptr;
    const unsigned char* address = nullptr;
    auto remaining = static_cast<unsigned int>(IFA_PAYLOAD(message));
    for (const rtattr* attribute = IFA_RTA(info); RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        // Attributes shorter than the family's address size are skipped, so a 4-byte attribute in
        // an IPv6 message is never read as 16 bytes.
        if (RTA_PAYLOAD(attribute) < addressSize) {
            continue;
        }
        if (attribute->rta_type == IFA_LOCAL) {
            local = static_cast<const unsigned char*>(RTA_DATA(attribute));
        } else if (attribute->rta_type == IFA_ADDRESS) {
            address = static_cast<const unsigned char*>(RTA_DATA(attribute));
        }
    }
    // If the message carries no IFA_LOCAL, IFA_ADDRESS is taken as the host's own address.
    const unsigned char* own = local != nullptr ? local : address;
    if (own == nullptr) {
        return false;
    }
    const zembrik::IpAddress ownAddress = addressSize == 4 ? zembrik::IpAddress::FromIpv4Bytes(own)
                                                           : zembrik::IpAddress::FromIpv6Bytes(own);
    const int index = static_cast<int>(info->ifa_index);
    if (message->nlmsg_type == RTM_NEWADDR) {
        // The last argument marks host-scope addresses, such as those on loopback.
        addresses.Add(index, ownAddress, info->ifa_prefixlen, info->ifa_scope == RT_SCOPE_HOST);
    } else {
        addresses.Remove(index, ownAddress);
    }
    return true;
}
