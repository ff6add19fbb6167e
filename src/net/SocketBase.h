// Socket objects: one WinSock socket handle with the address it is bound to, connected to or
// accepted from. Sockets are IPv4 unless given the family AF_INET6 before their handle exists. A
// socket object belongs to a socket component (TSockCtrl), which owns the notification window and
// the event handlers; the object performs the socket calls, keeps the connection state and fires
// the component's events. TSocketBase is the common base of TStreamSocket (TCP) and TDatagramSocket
// (UDP).
#pragma once

#include "net/WinsockApi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TSockCtrl;
class TSocketBase;

enum TSocketState : std::uint8_t {
    ssIdle = 0,  // no connection; also after close
    ssConnected = 1,
    ssClosing = 2,
    ssListening = 3,
};

// Information codes passed to OnInfo.
enum TSockInfo : std::uint8_t {
    siResolving = 1,       // Connect: the handle exists, the address is about to be resolved
    siConnecting = 2,      // Connect: just before connect
    siConnected = 3,       // client: the connection is established
    siListening = 4,       // Listen: listen succeeded
    siReceiving = 5,       // before every recv or recvfrom
    siSending = 6,         // before every send or sendto
    siClosed = 7,          // Close: the handle was closed
    siAccepted = 9,        // server: connection admitted, before OnAccept
    siUnknownSocket = 10,  // server: notification for a handle it does not list (no socket)
    siRejected = 11,       // server: connection refused, before OnReject
    siPeerClosed = 12,     // the peer closed the connection, before OnDisconnect
};

// Which notifications a connection asks for; each option is its WinSock event bit.
using TAsyncOptions = std::uint8_t;
constexpr TAsyncOptions csoRead = FD_READ;
constexpr TAsyncOptions csoWrite = FD_WRITE;
constexpr TAsyncOptions csoOOB = FD_OOB;

// Event types; Sender is the component, Socket the socket object concerned (or none).
using TSocketEvent = std::function<void(TSockCtrl* Sender, TSocketBase* Socket)>;
using TSockInfoEvent = std::function<void(TSockCtrl* Sender, TSockInfo icode, TSocketBase* Socket)>;

// A class reference for socket objects: what Listen is given, and what the component creates
// its sockets from.
struct TSocketClass {
    enum TFamily { Stream, Datagram };
    TFamily family;  // the class is TStreamSocket / TDatagramSocket or derives from it
    std::shared_ptr<TSocketBase> (*create)(TSockCtrl& owner);
};

class TSocketBase : public std::enable_shared_from_this<TSocketBase> {
  public:
    explicit TSocketBase(TSockCtrl& owner);
    // Closes the handle, if any, without events or notifications.
    virtual ~TSocketBase();
    TSocketBase(const TSocketBase&) = delete;
    TSocketBase& operator=(const TSocketBase&) = delete;

    virtual void DoRead();
    virtual void DoWrite();
    virtual void DoAccept();
    virtual void DoConnect();
    // OnInfo 12, OnDisconnect, then Close.
    virtual void DoDisconnect();
    // Code 4 makes the state listening, code 7 idle; then OnInfo.
    virtual void DoInfo(TSockInfo code);
    virtual void DoTimeout();
    virtual void DoReject();
    // "socket0", "socket1", ... in the order objects are first asked.
    virtual std::string GetName();
    virtual bool GetConnected() const { return state == ssConnected; }
    virtual void SetSocketType(int type) { socketType = type; }
    int AddressFamily() const { return addressFamily; }
    // AF_INET or AF_INET6 for the next handle; a handle of the other family is closed (without
    // events), so set it before opening. IPv6 sockets take IPv6 only (IPV6_V6ONLY): IPv4 has
    // sockets of its own.
    void SetAddressFamily(int family);
    virtual int Send(const char* buffer, int length) = 0;
    virtual int Recv(char* buffer, int length) = 0;
    // Hook after the handle exists and the address is resolved, before bind or connect.
    virtual void PrepareSocket() {}
    // Port and Address may be rewritten: the service's port, the host's dotted address.
    virtual void Listen(const std::string& host, std::uint16_t port, const std::string& service,
                        std::string& address, int queueLength) = 0;
    virtual void Connect(const std::string& host, std::uint16_t port, const std::string& service,
                         std::string& address, TAsyncOptions options) = 0;
    // Reads out pending data through OnRead when connected, closes the handle, fires OnInfo 7
    // and posts the socket-closed notice; does nothing without a handle.
    virtual void Close();

    // 0 without a handle. Asked once per handle: a port, once bound, stays for the handle's
    // life, and the watch asks at every event of a connection.
    std::uint16_t LocalPort();
    // A connection accepted on a listener has the listener's port: known without asking.
    void SetAcceptedOn(TSocketBase& listener) { localPort = listener.LocalPort(); }
    // "?" unless connected.
    std::string RemoteAddress();
    // The peer's host name by a blocking reverse look-up; empty unless connected or when the
    // look-up finds nothing.
    std::string RemoteHost();
    // Bytes waiting to be received.
    std::uint32_t BytesAvailable();

    TSockCtrl& Owner() const { return owner; }
    SOCKET Handle() const { return handle; }
    void SetHandle(SOCKET newHandle);
    TSocketState State() const { return state; }
    void SetState(TSocketState newState) { state = newState; }
    int SocketType() const { return socketType; }
    int LastError() const { return lastError; }
    void SetLastError(int error) { lastError = error; }
    // The address bound to, connected to, sent to or accepted from.
    TSockAddr& SockAddr() { return sockAddr; }

    // Socket-closed notices posted by Close that the component has not handled yet; while
    // there are any, the component keeps the object alive.
    int ClosedNoticesPending() const { return closedNoticesPending; }
    void ClosedNoticeHandled() { --closedNoticesPending; }

  protected:
    // The result check: a result other than SOCKET_ERROR clears the last error and is
    // returned; otherwise the error is kept and raised in the context, unless it is the
    // tolerated one, which returns 0.
    int Check(int result, int tolerated, int context);
    void RequireStarted() const;
    void CreateHandle();
    // Fills the socket address from a host name (looked up, its address written back into
    // Address) or the address text, and the port from the service when one is given. An IPv6
    // socket takes IPv6 address text only.
    void ResolveAddress(const std::string& host, std::uint16_t& port, const std::string& service,
                        std::string& address);
    void ResolveIpv6Address(std::uint16_t& port, const std::string& service,
                            const std::string& address);
    // bind, then tells the owner the port actually bound.
    void BindAndRecordPort();
    // Runs the steps of an open; when one fails the socket is closed before the error goes on.
    void CloseOnFailure(const std::function<void()>& steps);
    // The steps of Connect after the handle exists: resolve, register for the options' events,
    // connect (a pending connect is no failure); the socket is closed when one fails.
    void ConnectHandle(const std::string& host, std::uint16_t port, const std::string& service,
                       std::string& address, TAsyncOptions options);
    // Raises "Datagram exceeds Winsock's max UDP packet size" above WinSock's limit.
    void CheckDatagramSize(int length) const;

    tWinsockAPI& Api() const { return WinsockApi(); }

  private:
    void ReadOutPendingData();
    void PostClosedNotice();

    int lastError = 0;
    SOCKET handle = INVALID_SOCKET;
    TSockCtrl& owner;
    TSockAddr sockAddr{};
    int addressFamily = AF_INET;
    TSocketState state = ssIdle;
    int socketType = SOCK_STREAM;
    std::string name;
    int closedNoticesPending = 0;
    std::uint16_t localPort = 0;  // of the current handle; 0 until known
};
