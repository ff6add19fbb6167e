/*
 * Implements the WinSock 1.1 entry points over non-blocking POSIX sockets. Each call maps its
 * arguments onto the system call and turns errno, or a look-up failure, into a WinSock error
 * number kept in lastError. It then returns SOCKET_ERROR, 0 or a zero handle as WinSock does.
 * Accept, receive, send, connect and close calls also report to the asyncsock notifier state, so
 * that WSAAsyncSelect messages follow what the program has read or been refused. The binding is
 * created lazily by WinsockApi, must be started before socket succeeds, and is discarded by
 * StopWinsock.
 */
#include "net/WinsockApi.h"

#include "net/AsyncLookup.h"
#include "net/AsyncSelect.h"
#include "net/DeferredQueue.h"
#include "net/DescriptorReserve.h"
#include "net/PosixErrors.h"
#include "net/PrivilegedBind.h"
#include "net/Resolver.h"
#include "net/SockError.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

constexpr std::uint16_t largestUdpDatagram = 65507;  // 65535 less the IPv4 and UDP headers
// IsAddress parses at most this many characters.
constexpr std::size_t longestAddressText = 101;

// Holds the one binding; StopWinsock resets it and WinsockApi recreates it.
std::unique_ptr<tWinsockAPI>& Binding() {
    static std::unique_ptr<tWinsockAPI> binding;
    return binding;
}

// The soft descriptor limit, capped at 65535 to fit WinSock's 16-bit iMaxSockets: a limit of 1024
// gives 1024, while an unlimited one or a failed getrlimit gives 65535.
std::uint16_t SocketLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::numeric_limits<std::uint16_t>::max();
    }
    return static_cast<std::uint16_t>(
        std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<std::uint16_t>::max()));
}

// Also false when getsockopt fails, so a bad descriptor is treated as not a stream.
bool IsStreamSocket(SOCKET s) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

}  // namespace

// The common error path: records the WinSock error for WSAGetLastError and produces the
// SOCKET_ERROR result.
int tWinsockAPI::Fail(int error) {
    lastError = error;
    return SOCKET_ERROR;
}

int tWinsockAPI::FailFromErrno() {
    return Fail(asyncsock::WinsockErrorFromErrno(errno));
}

// The look-up counterpart of Fail, because a zero handle is WinSock's refusal.
TAsyncHandle tWinsockAPI::Refuse(int error) {
    lastError = error;
    return 0;
}

SOCKET tWinsockAPI::accept(SOCKET s, sockaddr* addr, int* addrLen) {
    // A connection that is already taken from the system and waiting is handed out first, without
    // calling accept4.
    if (std::optional<asyncsock::TakenConnection> taken = asyncsock::TakeWaitingConnection(s)) {
        asyncsock::ReceiveCalled(s, 0);
        if (addr != nullptr && addrLen != nullptr) {
            // Copies no more than the caller's buffer holds but reports the full length, so a
            // short buffer is detectable: a 16-byte buffer for a 28-byte IPv6 address gets 16
            // bytes and *addrLen becomes 28.
            const int length = std::min(*addrLen, static_cast<int>(taken->addressLength));
            std::memcpy(addr, &taken->address, static_cast<std::size_t>(length));
            *addrLen = static_cast<int>(taken->addressLength);
        }
        asyncsock::NoteAccepted(taken->handle);
        acceptedOnReservedDescriptor = taken->onReservedDescriptor;
        return taken->handle;
    }
    socklen_t length = addrLen != nullptr ? static_cast<socklen_t>(*addrLen) : 0;
    // Accepted sockets are made non-blocking and close-on-exec, like those made by socket().
    SOCKET accepted =
        ::accept4(s, addr, addrLen != nullptr ? &length : nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    int error = accepted < 0 ? asyncsock::WinsockErrorFromErrno(errno) : 0;
    if (error == WSAEMFILE) {
        // Out of descriptors: an accept retried at once would only fail again, as fast as the
        // event loop can turn.
        asyncsock::ResumeReadsAfterPause(s);
    } else {
        asyncsock::ReceiveCalled(s, 0);  // FD_ACCEPT re-enables with every accept
    }
    if (accepted < 0) {
        return Fail(error);
    }
    if (addrLen != nullptr) {
        *addrLen = static_cast<int>(length);
    }
    asyncsock::NoteAccepted(accepted);
    acceptedOnReservedDescriptor = IsReservedDescriptor(accepted);
    return accepted;
}

int tWinsockAPI::bind(SOCKET s, const sockaddr* name, int nameLen) {
    // Windows lets a listening port be bound again while its old connections wait in
    // TIME_WAIT; on Linux that takes SO_REUSEADDR, which still refuses a second listener.
    if (IsStreamSocket(s)) {
        // Only stream sockets get SO_REUSEADDR; a datagram socket binds as the system allows.
        int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // When the system refuses with EACCES, the bind is tried again through
    // BindThroughPrivilegedBinder; any other error, or a failed retry, is reported from errno.
    if (::bind(s, name, static_cast<socklen_t>(nameLen)) != 0 &&
        (errno != EACCES ||
         !BindThroughPrivilegedBinder(s, name, static_cast<socklen_t>(nameLen)))) {
        return FailFromErrno();
    }
    return 0;
}

int tWinsockAPI::closesocket(SOCKET s) {
    asyncsock::ForgetSocket(s);  // the notifiers must go before the number can be reused
    if (::close(s) != 0) {
        return FailFromErrno();
    }
    return 0;
}

int tWinsockAPI::connect(SOCKET s, const sockaddr* name, int nameLen) {
    int result = ::connect(s, name, static_cast<socklen_t>(nameLen));
    // A non-blocking connect normally ends with EINPROGRESS, which is still returned as
    // SOCKET_ERROR with the mapped errno; only stream sockets are handed to the FD_CONNECT
    // tracking.
    if ((result == 0 || errno == EINPROGRESS) && IsStreamSocket(s)) {
        asyncsock::ConnectStarted(s);  // FD_CONNECT reports the outcome either way
    }
    return result == 0 ? 0 : FailFromErrno();
}

int tWinsockAPI::ioctlsocket(SOCKET s, long cmd, std::uint32_t* argp) {
    // FIONREAD is the only command carried over; any other command, or a null argp, gives
    // WSAEINVAL.
    if (cmd != FIONREAD || argp == nullptr) {
        return Fail(WSAEINVAL);
    }
    int pending = 0;
    if (::ioctl(s, FIONREAD, &pending) != 0) {
        return FailFromErrno();
    }
    *argp = static_cast<std::uint32_t>(pending);
    return 0;
}

int tWinsockAPI::getpeername(SOCKET s, sockaddr* name, int* nameLen) {
    // The in/out length is converted to socklen_t and back, so on success the caller sees the
    // length the system wrote; getsockname and getsockopt do the same.
    socklen_t length = static_cast<socklen_t>(*nameLen);
    if (::getpeername(s, name, &length) != 0) {
        return FailFromErrno();
    }
    *nameLen = static_cast<int>(length);
    return 0;
}

int tWinsockAPI::getsockname(SOCKET s, sockaddr* name, int* nameLen) {
    socklen_t length = static_cast<socklen_t>(*nameLen);
    if (::getsockname(s, name, &length) != 0) {
        return FailFromErrno();
    }
    *nameLen = static_cast<int>(length);
    return 0;
}

int tWinsockAPI::getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen) {
    socklen_t length = static_cast<socklen_t>(*optLen);
    if (::getsockopt(s, level, optName, optVal, &length) != 0) {
        return FailFromErrno();
    }
    *optLen = static_cast<int>(length);
    return 0;
}

std::uint16_t tWinsockAPI::htons(std::uint16_t hostShort) {
    return ::htons(hostShort);
}

std::uint16_t tWinsockAPI::ntohs(std::uint16_t netShort) {
    return ::ntohs(netShort);
}

std::uint32_t tWinsockAPI::inet_addr(const char* text) {
    return ::inet_addr(text);
}

std::string tWinsockAPI::inet_ntoa(in_addr address) {
    // Sized for the longest dotted IPv4 text plus its terminator.
    std::array<char, INET_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET, &address, text.data(), text.size());
    return text.data();
}

int tWinsockAPI::listen(SOCKET s, int backlog) {
    if (::listen(s, backlog) != 0) {
        return FailFromErrno();
    }
    return 0;
}

int tWinsockAPI::recv(SOCKET s, char* buf, int len, int flags) {
    // recv is recvfrom without a sender, so it shares the end-of-stream shortcut and the
    // WSAEMSGSIZE rule.
    return recvfrom(s, buf, len, flags, nullptr, nullptr);
}

// recvmsg rather than recvfrom: its flags tell a datagram that did not fit into the buffer,
// which WinSock reports as WSAEMSGSIZE (the rest of the datagram is lost, as on Windows). A
// caller that passes MSG_TRUNC asks for Linux's answer instead: the datagram's full length,
// the cut datagram received with its sender and no error.
int tWinsockAPI::recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromLen) {
    // A negative length is refused before any system call; a length of 0 reaches recvmsg and never
    // takes the end-of-stream shortcut.
    if (len < 0) {
        return Fail(WSAEFAULT);
    }
    // A program that reads a connection until its end asks once more after the last data; the
    // answer is known already.
    if (len > 0 && asyncsock::KnownAtEndOfStream(s)) {
        if (from != nullptr && fromLen != nullptr) {
            *fromLen = 0;
        }
        return 0;
    }
    iovec buffer{buf, static_cast<std::size_t>(len)};
    msghdr message{};
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    // The sender is asked for only when both pointers are given; msg_name then stays set, and that
    // is what later decides whether *fromLen is written.
    if (from != nullptr && fromLen != nullptr) {
        message.msg_name = from;
        message.msg_namelen = static_cast<socklen_t>(*fromLen);
    }
    ssize_t received = ::recvmsg(s, &message, flags);
    // A 100-byte datagram read into 60 bytes gives SOCKET_ERROR with WSAEMSGSIZE, or 100 when the
    // caller passed MSG_TRUNC.
    int error = received < 0 ? asyncsock::WinsockErrorFromErrno(errno)
                : (message.msg_flags & MSG_TRUNC) != 0 && (flags & MSG_TRUNC) == 0 ? WSAEMSGSIZE
                                                                                   : 0;
    // What was received is all there was when it is less than asked for (and not a peek).
    const bool drained = error == 0 && received < len && (flags & MSG_PEEK) == 0;
    // The notifier learns three things: the error; whether a read that asked for bytes got 0,
    // meaning end of stream; and whether the data was drained. Asking for 100 and getting 40
    // counts as drained, while getting all 100 or peeking does not.
    asyncsock::ReceiveCalled(s, error, received == 0 && len > 0, drained);
    if (message.msg_name != nullptr) {
        *fromLen = static_cast<int>(message.msg_namelen);
    }
    if (error != 0) {
        return Fail(error);
    }
    return static_cast<int>(received);
}

int tWinsockAPI::send(SOCKET s, const char* buf, int len, int flags) {
    return sendto(s, buf, len, flags, nullptr, 0);
}

int tWinsockAPI::sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to,
                        int toLen) {
    // Negative lengths are refused here too, as in recvfrom.
    if (len < 0) {
        return Fail(WSAEFAULT);
    }
    // MSG_NOSIGNAL: a peer that has gone must give an error, not SIGPIPE.
    ssize_t sent = ::sendto(s, buf, static_cast<std::size_t>(len), flags | MSG_NOSIGNAL, to,
                            static_cast<socklen_t>(toLen));
    if (sent < 0) {
        // error holds SOCKET_ERROR; lastError holds the mapped errno and decides whether the
        // notifier is told that sending blocked.
        int error = FailFromErrno();
        if (lastError == WSAEWOULDBLOCK) {
            asyncsock::SendBlocked(s);
        }
        return error;
    }
    return static_cast<int>(sent);
}

int tWinsockAPI::setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen) {
    if (::setsockopt(s, level, optName, optVal, static_cast<socklen_t>(optLen)) != 0) {
        return FailFromErrno();
    }
    return 0;
}

SOCKET tWinsockAPI::socket(int af, int type, int protocol) {
    // Apart from WSACleanup, this is the only call that checks the started flag; the others act on
    // any descriptor given.
    if (!started) {
        return Fail(WSANOTINITIALISED);
    }
    // Non-blocking from the start: the GUI thread must never wait inside a socket call.
    SOCKET s = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        return FailFromErrno();
    }
    return s;
}

int tWinsockAPI::WSAStartup(std::uint16_t versionRequested, TWsaData* data) {
    // The major version sits in the low byte: 0x0101 is 1.1 and accepted, 0x0001 is 1.0 and
    // refused, and any major of 2 or more passes; the answer is always 1.1.
    int major = versionRequested & 0xFF;
    int minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1)) {
        return WSAVERNOTSUPPORTED;
    }
    // Every reported value is also kept on the object for later readers.
    data->wVersion = requestedWinsockVersion;
    data->wHighVersion = requestedWinsockVersion;
    data->szDescription = "WinSock 1.1 over POSIX sockets";
    data->szSystemStatus = "Running";
    data->iMaxSockets = SocketLimit();
    data->iMaxUdpDg = largestUdpDatagram;
    version = data->wVersion;
    highVersion = data->wHighVersion;
    description = data->szDescription;
    systemStatus = data->szSystemStatus;
    maxSockets = data->iMaxSockets;
    maxUdpDg = data->iMaxUdpDg;
    started = true;
    return 0;
}

int tWinsockAPI::WSACleanup() {
    if (!started) {
        return Fail(WSANOTINITIALISED);
    }
    // Cleanup only clears the started flag; descriptors that are still open are not closed here.
    started = false;
    return 0;
}

bool tWinsockAPI::WSAIsBlocking() const {
    return false;
}  // no socket of ours ever blocks

int tWinsockAPI::WSACancelBlockingCall() {
    // No call ever blocks, so there is nothing to cancel and this always fails with WSAEINVAL.
    return Fail(WSAEINVAL);
}

TAsyncHandle tWinsockAPI::WSAAsyncGetServByName(platform::WindowHandle window, unsigned message,
                                                const std::string& name, const std::string& proto,
                                                std::shared_ptr<TLookupResult> result) {
    // The limits are checked before any worker starts, so an overlong name is refused at once with
    // a zero handle.
    if (name.size() > maxLookupNameLength || proto.size() > maxProtocolNameLength) {
        return Refuse(WSAENAMETOOLONG);
    }
    TAsyncHandle handle = asyncsock::StartLookup(
        window, message, [resolver = CurrentResolver(), name, proto, result] {
            std::uint16_t port = 0;
            int error = resolver->PortOf(name, proto, port);
            // Stored in network order even on failure, when it stays 0.
            result->port = ::htons(port);
            return error;
        });
    // StartLookup gives 0 when it cannot take the request; that is reported as WSAENOBUFS.
    return handle != 0 ? handle : Refuse(WSAENOBUFS);
}

TAsyncHandle tWinsockAPI::WSAAsyncGetServByPort(platform::WindowHandle window, unsigned message,
                                                std::uint16_t port, const std::string& proto,
                                                std::shared_ptr<TLookupResult> result) {
    if (proto.size() > maxProtocolNameLength) {
        return Refuse(WSAENAMETOOLONG);
    }
    TAsyncHandle handle = asyncsock::StartLookup(
        window, message, [resolver = CurrentResolver(), port, proto, result] {
            // The caller's port is in network order, but the resolver takes host order.
            return resolver->ServiceOf(::ntohs(port), proto, result->name);
        });
    return handle != 0 ? handle : Refuse(WSAENOBUFS);
}

TAsyncHandle tWinsockAPI::WSAAsyncGetHostByName(platform::WindowHandle window, unsigned message,
                                                const std::string& name,
                                                std::shared_ptr<TLookupResult> result) {
    if (name.size() > maxLookupNameLength) {
        return Refuse(WSAENAMETOOLONG);
    }
    TAsyncHandle handle =
        asyncsock::StartLookup(window, message, [resolver = CurrentResolver(), name, result] {
            // Only the IPv4 address field of the result is written; the name is left as it was.
            return resolver->AddressOf(name, result->address);
        });
    return handle != 0 ? handle : Refuse(WSAENOBUFS);
}

TAsyncHandle tWinsockAPI::WSAAsyncGetHostByAddr(platform::WindowHandle window, unsigned message,
                                                const char* addr, int len, int type,
                                                std::shared_ptr<TLookupResult> result) {
    if (type != AF_INET && type != AF_INET6) {
        return Refuse(WSAEAFNOSUPPORT);
    }
    // The byte count must match the family exactly: 4 for AF_INET, 16 for AF_INET6.
    const std::size_t expectedLength = type == AF_INET ? sizeof(in_addr) : sizeof(in6_addr);
    if (addr == nullptr || len < 0 || static_cast<std::size_t>(len) != expectedLength) {
        return Refuse(WSAEFAULT);
    }
    zembrik::IpAddress address;
    if (type == AF_INET) {
        std::uint32_t ipv4;
        // Copied byte by byte into a local, so the caller's buffer needs no particular alignment.
        std::copy_n(addr, sizeof ipv4, reinterpret_cast<char*>(&ipv4));
        address = zembrik::IpAddress::FromIpv4(ipv4);
    } else {
        in6_addr ipv6;
        std::copy_n(addr, sizeof ipv6, reinterpret_cast<char*>(&ipv6));
        address = zembrik::IpAddress::FromIpv6(ipv6);
    }
    TAsyncHandle handle =
        asyncsock::StartLookup(window, message, [resolver = CurrentResolver(), address, result] {
            return resolver->HostNameOf(address, result->name);
        });
    return handle != 0 ? handle : Refuse(WSAENOBUFS);
}

int tWinsockAPI::WSACancelAsyncRequest(TAsyncHandle handle) {
    // WSAEINVAL whenever CancelLookup reports false for the handle.
    return asyncsock::CancelLookup(handle) ? 0 : Fail(WSAEINVAL);
}

int tWinsockAPI::WSAAsyncSelect(SOCKET s, platform::WindowHandle window, unsigned message,
                                long events) {
    // SelectEvents already returns a WinSock error number, so no errno mapping is needed.
    int error = asyncsock::SelectEvents(s, window, message, events);
    return error == 0 ? 0 : Fail(error);
}

bool tWinsockAPI::IsCurrentNotification(platform::WParam wParam, platform::LParam lParam) const {
    // wParam carries the socket number, as in WinSock's notifications.
    return asyncsock::IsCurrentSelection(static_cast<SOCKET>(wParam), lParam);
}

tWinsockAPI& WinsockApi() {
    // Created on first use and again after StopWinsock reset it; a new object starts unstarted
    // with lastError at 0.
    if (!Binding()) {
        Binding() = std::make_unique<tWinsockAPI>();
    }
    return *Binding();
}

bool IsStarted() {
    return WinsockApi().started;
}

void StartWinsock() {
    // A call while already started does nothing, so repeated starts need no matching stops.
    if (IsStarted()) {
        return;
    }
    TWsaData data;
    int result = WinsockApi().WSAStartup(requestedWinsockVersion, &data);
    if (result != 0) {
        RaiseSockError(result, ctxStartingUp);
    }
}

void StopWinsock() {
    // Cleanup runs only for an existing, started binding; the steps after it run in every case.
    if (Binding() && Binding()->started) {
        if (Binding()->WSAIsBlocking()) {
            Binding()->WSACancelBlockingCall();
        }
        Binding()->WSACleanup();
    }
    // Look-up workers are ended and deferred notifications dropped before the binding goes, even
    // when WinSock was never started.
    asyncsock::StopLookups();
    DeferredQueue::Instance().Clear();
    Binding().reset();
}

bool IsAddress(const std::string& text) {
    // Only the first 101 characters are parsed; anything after them is ignored.
    return ::inet_addr(text.substr(0, longestAddressText).c_str()) != INADDR_NONE;
}

bool TextToInteger(const std::string& text, std::int32_t& value) {
    // Only spaces are skipped, and only in front; a leading tab or any trailing blank makes the
    // text invalid.
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) {
        return false;
    }
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    // A sign with no digits after it, such as "-", is no number.
    if (i == text.size()) {
        return false;
    }
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stopping at 2147483648 keeps the 64-bit sum from overflowing on long digit runs and
        // still lets -2147483648 through.
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return false;
        }
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    // Only the positive side can now be out of range: "2147483648" is refused here, while
    // "-2147483648" is accepted.
    if (signedValue > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

bool IsNumber(const std::string& text) {
    std::int32_t value = 0;
    // " -1" is therefore not a number, while "-2" is.
    return TextToInteger(text, value) && value != -1;
}

bool IsIpAddress(const std::string& text) {
    in6_addr ipv6{};
    // The IPv6 test sees the whole text, without IsAddress's 101-character cut.
    return IsAddress(text) || ::inet_pton(AF_INET6, text.c_str(), &ipv6) == 1;
}

int SockAddrLength(const TSockAddr& address) {
    // Every family other than AF_INET6, including the 0 of an unfilled address, gets the IPv4
    // length of 16.
    return address.generic.sa_family == AF_INET6 ? sizeof address.v6 : sizeof address.v4;
}

void AddressToText(const TSockAddr& address, std::string& addressText, std::uint16_t& port) {
    if (address.generic.sa_family == AF_INET6) {
        // The port is turned into host order in both branches.
        addressText = zembrik::IpAddress::FromSockAddr(address.generic).Text();
        port = ::ntohs(address.v6.sin6_port);
    } else {
        // Also the dotted 0.0.0.0 of an address nothing was filled into, as before.
        addressText = WinsockApi().inet_ntoa(address.v4.sin_addr);
        port = ::ntohs(address.v4.sin_port);
    }
}

std::string CutToShortText(const std::string& text) {
    // Keeps the first 255 characters; shorter texts come back unchanged.
    return text.substr(0, maxShortTextLength);
}
