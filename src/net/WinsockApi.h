// The WinSock 1.1 binding: one process-wide object whose entry points carry WinSock's names,
// arguments, results and error numbers, implemented as a thin adapter over non-blocking POSIX
// sockets. Readiness is turned into WinSock's window-message notifications (WSAAsyncSelect)
// and the asynchronous look-ups run on worker threads. Beside it, the unit-level helpers of the
// socket layer: start and stop, address and number tests, address-to-text.
#pragma once

#include "address/IpAddress.h"
#include "platform/MessageWindow.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

// glibc turns the byte-order calls into macros when optimising, which would rewrite the
// binding's members of the same name; the real functions stay declared.
#undef htons
#undef ntohs

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// A WinSock socket address: 16 bytes, family, port and address in network order, 8 zero bytes.
using TSockAddrIn = sockaddr_in;
static_assert(sizeof(TSockAddrIn) == 16);

// A socket address of either family, as accept, recvfrom and getsockname fill it in; the family
// field tells which member holds it (0 before anything was filled in).
union TSockAddr {
    sockaddr generic;
    TSockAddrIn v4;
    sockaddr_in6 v6;
};

// The length bind, connect and sendto take for the address's family.
int SockAddrLength(const TSockAddr& address);

// Network events of WSAAsyncSelect.
constexpr long FD_READ = 1;
constexpr long FD_WRITE = 2;
constexpr long FD_OOB = 4;
constexpr long FD_ACCEPT = 8;
constexpr long FD_CONNECT = 16;
constexpr long FD_CLOSE = 32;

constexpr std::uint16_t requestedWinsockVersion = 0x0101;

// The window messages of the socket layer.
constexpr unsigned WM_SOCKET_NOTIFICATION = platform::WM_USER + 1111;
constexpr unsigned WM_SOCKET_CLOSED = platform::WM_USER + 1112;
constexpr unsigned WM_ASYNC_COMPLETED = platform::WM_USER + 1113;
constexpr unsigned WM_LOOKUP_COMPLETED = platform::WM_USER + 1114;
constexpr unsigned WM_DRAIN_QUEUE = platform::WM_USER + 1115;

// The message-parameter splits as WinSock defines them.
inline int WSAGETSELECTEVENT(platform::LParam lParam) {
    return lParam & 0xFFFF;
}
inline int WSAGETSELECTERROR(platform::LParam lParam) {
    return (lParam >> 16) & 0xFFFF;
}
inline int WSAGETASYNCBUFLEN(platform::LParam lParam) {
    return lParam & 0xFFFF;
}
inline int WSAGETASYNCERROR(platform::LParam lParam) {
    return (lParam >> 16) & 0xFFFF;
}
inline platform::LParam WSAMAKESELECTREPLY(int event, int error) {
    return (static_cast<platform::LParam>(error & 0xFFFF) << 16) | (event & 0xFFFF);
}
inline platform::LParam WSAMAKEASYNCREPLY(int bufferLength, int error) {
    return WSAMAKESELECTREPLY(bufferLength, error);
}

// What WSAStartup reports about the implementation.
struct TWsaData {
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
    std::string szDescription;
    std::string szSystemStatus;
    std::uint16_t iMaxSockets = 0;
    std::uint16_t iMaxUdpDg = 0;
};

// Handle of an asynchronous look-up; 0 means the request was refused.
using TAsyncHandle = std::uintptr_t;

// Where an asynchronous look-up leaves its answer (WinSock's result buffer). It is shared with
// the worker thread, so a caller that gives up on a look-up can never free it under the worker.
struct TLookupResult {
    std::string name;           // official host name or service name
    std::uint32_t address = 0;  // IPv4 address, network byte order
    std::uint16_t port = 0;     // network byte order, like a servent's
};

// Longest names the look-ups accept: WinSock's own limits, refused with WSAENAMETOOLONG.
constexpr std::size_t maxLookupNameLength = 64;
constexpr std::size_t maxProtocolNameLength = 31;

class tWinsockAPI {
  public:
    tWinsockAPI() = default;
    tWinsockAPI(const tWinsockAPI&) = delete;
    tWinsockAPI& operator=(const tWinsockAPI&) = delete;

    SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen);
    int bind(SOCKET s, const sockaddr* name, int nameLen);
    int closesocket(SOCKET s);
    int connect(SOCKET s, const sockaddr* name, int nameLen);
    int ioctlsocket(SOCKET s, long cmd, std::uint32_t* argp);
    int getpeername(SOCKET s, sockaddr* name, int* nameLen);
    int getsockname(SOCKET s, sockaddr* name, int* nameLen);
    int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen);
    std::uint16_t htons(std::uint16_t hostShort);
    std::uint32_t inet_addr(const char* text);
    std::string inet_ntoa(in_addr address);
    int listen(SOCKET s, int backlog);
    std::uint16_t ntohs(std::uint16_t netShort);
    int recv(SOCKET s, char* buf, int len, int flags);
    int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromLen);
    int send(SOCKET s, const char* buf, int len, int flags);
    int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int toLen);
    int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen);
    SOCKET socket(int af, int type, int protocol);
    int WSAStartup(std::uint16_t versionRequested, TWsaData* data);
    int WSACleanup();
    int WSAGetLastError() const { return lastError; }
    bool WSAIsBlocking() const;
    int WSACancelBlockingCall();
    TAsyncHandle WSAAsyncGetServByName(platform::WindowHandle window, unsigned message,
                                       const std::string& name, const std::string& proto,
                                       std::shared_ptr<TLookupResult> result);
    TAsyncHandle WSAAsyncGetServByPort(platform::WindowHandle window, unsigned message,
                                       std::uint16_t port, const std::string& proto,
                                       std::shared_ptr<TLookupResult> result);
    TAsyncHandle WSAAsyncGetHostByName(platform::WindowHandle window, unsigned message,
                                       const std::string& name,
                                       std::shared_ptr<TLookupResult> result);
    TAsyncHandle WSAAsyncGetHostByAddr(platform::WindowHandle window, unsigned message,
                                       const char* addr, int len, int type,
                                       std::shared_ptr<TLookupResult> result);
    int WSACancelAsyncRequest(TAsyncHandle handle);
    int WSAAsyncSelect(SOCKET s, platform::WindowHandle window, unsigned message, long events);

    // False for a notification whose socket was closed or registered anew since it was posted:
    // socket numbers are reused at once on Linux, so such a notice would reach the wrong socket.
    bool IsCurrentNotification(platform::WParam wParam, platform::LParam lParam) const;
    // Whether the connection accept returned last sits on one of the descriptors kept free
    // (see DescriptorReserve.h). A connection from the backlog was judged when it was taken,
    // so the process's limit is asked only for one accepted straight from the system.
    bool AcceptedOnReservedDescriptor() const { return acceptedOnReservedDescriptor; }

    bool started = false;
    std::uint16_t maxSockets = 0;
    std::uint16_t maxUdpDg = 0;
    std::uint16_t version = 0;
    std::uint16_t highVersion = 0;
    std::string description;
    std::string systemStatus;

  private:
    int Fail(int error);
    int FailFromErrno();
    TAsyncHandle Refuse(int error);

    int lastError = 0;
    bool acceptedOnReservedDescriptor = false;
};

// The binding object, created when there is none (also after StopWinsock discarded it).
tWinsockAPI& WinsockApi();

bool IsStarted();
// Starts WinSock 1.1 unless it runs; raises "Error %d (%s) starting up WinSock" on refusal.
void StartWinsock();
// Cleans up, ends the look-up workers, drops every deferred notification and discards the
// binding object.
void StopWinsock();

// True when the text (its first 101 characters) is a dotted address other than
// 255.255.255.255, which inet_addr cannot tell from no address.
bool IsAddress(const std::string& text);
// True when the text is a whole 32-bit integer other than -1.
bool IsNumber(const std::string& text);
// The integer a text stands for: optional blanks, an optional sign and decimal digits, within
// 32 bits; false for anything else.
bool TextToInteger(const std::string& text, std::int32_t& value);
// True for IsAddress texts and for IPv6 address texts.
bool IsIpAddress(const std::string& text);
// The address text (dotted IPv4, or canonical IPv6 with IPv4-mapped ones as dotted IPv4) and the
// host-order port of a socket address.
void AddressToText(const TSockAddr& address, std::string& addressText, std::uint16_t& port);

// Texts kept in records of the layer hold at most 255 characters; longer ones are cut.
constexpr std::size_t maxShortTextLength = 255;
std::string CutToShortText(const std::string& text);
