// The base of the socket components. Each component owns a hidden message window; the sockets
// it creates report their network events to that window, and its message handler turns them
// into events on the GUI thread. It also offers blocking look-ups: the caller waits while the
// message loop keeps running, and socket notifications arriving meanwhile (for any component)
// are held in the deferred queue and delivered in arrival order after the last wait has ended.
#pragma once

#include "net/SocketBase.h"
#include "net/WinsockApi.h"
#include "platform/MessageWindow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What OnAsyncComplete reports: the request and its WinSock error.
struct TAsyncInfo {
    TAsyncHandle handle = 0;
    int error = 0;
};
using TSockeTAsyncEvent = std::function<void(TSockCtrl* Sender, const TAsyncInfo& AsyncInfo)>;

// A window message as the handler receives it.
struct TSockMessage {
    unsigned message = 0;
    platform::WParam wParam = 0;
    platform::LParam lParam = 0;
};

class TSockCtrl {
  public:
    // Creates the hidden window and starts WinSock when this is the first live component.
    TSockCtrl();
    // Destroys the own socket without events, drops the component's queued notifications and
    // stops WinSock when this was the last live component.
    virtual ~TSockCtrl();
    TSockCtrl(const TSockCtrl&) = delete;
    TSockCtrl& operator=(const TSockCtrl&) = delete;

    TSockInfoEvent OnInfo;
    TSocketEvent OnDisconnect;
    TSocketEvent OnRead;
    TSocketEvent OnWrite;
    TSocketEvent OnTimeout;  // not fired by anything in this program
    TSockeTAsyncEvent OnAsyncComplete;

    const std::string& Name() const { return name; }
    void SetName(const std::string& newName) { name = newName; }
    std::intptr_t Tag() const { return tag; }
    void SetTag(std::intptr_t newTag) { tag = newTag; }

    platform::WindowHandle Window() const { return window.Handle(); }

    // The text as given; a dotted address is bound to, anything else is a host name resolved
    // when the socket is opened.
    const std::string& Address() const { return addressProperty; }
    void SetAddress(const std::string& text);
    // A decimal number is the port (taken modulo 65536) and names its service; anything else
    // is a service name whose port is looked up. Look-up failures never raise. Set Protocol
    // first: both look-ups use it.
    const std::string& Port() const { return portProperty; }
    void SetPort(const std::string& text);
    // A number selects a protocol name from the table of well-known protocol numbers; any other
    // text is itself the protocol name the service look-ups use.
    const std::string& Protocol() const { return protocolProperty; }
    void SetProtocol(const std::string& text);

    const std::string& HostName() const { return hostName; }
    const std::string& AddressText() const { return addressText; }
    const std::string& ServiceName() const { return serviceName; }
    const std::string& ProtocolName() const { return protocolName; }
    std::uint16_t PortNumber() const { return portNumber; }
    // The socket reports the port it actually bound: number and Port text follow it.
    void SetBoundPort(std::uint16_t port);

    const TSocketClass* SocketClass() const { return socketClass; }
    void SetSocketClass(const TSocketClass* newClass) { socketClass = newClass; }
    // The own socket, created from the socket class when there is none.
    TSocketBase* GetSocket();
    // Close of the own socket, if there is one.
    void CloseSocket();
    // The own socket listens for connections.
    bool Listening() const { return ownSocket && ownSocket->State() == ssListening; }
    // A new socket object of the socket class; "No Socket Class Defined" without one.
    std::shared_ptr<TSocketBase> CreateSocket();

    // Blocking look-ups; names longer than 64 characters and protocol names longer than 31
    // are refused with "Error 10063 (File name too long) calling WSAAsync...".
    std::uint32_t LookupAddress(const std::string& hostName);
    // The address is dotted IPv4 or IPv6 text.
    std::string LookupHostName(const std::string& address);
    std::uint16_t LookupPort(const std::string& service);  // 0 when not found
    std::string LookupService(std::uint16_t port);         // empty when not found
    // The reverse look-up behind LookupHostName and RemoteHost: raises only when the request
    // is refused; returns the wait's error, which is WSAEINTR when the wait ended without an
    // answer.
    int ResolveHostName(const zembrik::IpAddress& address, std::string& name);

    // The dispatch operations the socket objects call.
    virtual void Disconnect(TSocketBase* socket);
    virtual void Info(TSocketBase* socket, TSockInfo code);
    virtual void Read(TSocketBase* socket);
    virtual void Write(TSocketBase* socket);
    virtual void Timeout(TSocketBase* socket);

    bool TimedOut() const { return timedOut; }

  protected:
    virtual void SocketEvent(const TSockMessage& message) = 0;
    // A socket-closed notice for a socket this component holds.
    virtual void SocketClosed(TSocketBase* socket);
    virtual void AsyncComplete(const TSockMessage& message);
    // Waits for a blocking look-up with the message loop running; returns its error.
    virtual int WaitForAsync(TAsyncHandle handle);
    // True when the component holds the socket (so a notice's pointer may be followed).
    virtual bool HoldsSocket(const TSocketBase* socket) const;

    const std::shared_ptr<TSocketBase>& OwnSocket() const { return ownSocket; }
    // Makes a new own socket; the previous one is kept until its closed notices are handled.
    void ReplaceOwnSocket(std::shared_ptr<TSocketBase> socket);
    // Keeps a socket the component no longer lists until its closed notices are handled.
    void Retire(std::shared_ptr<TSocketBase> socket);
    // The dotted address a host name resolved to when the socket was opened.
    void SetResolvedAddress(const std::string& address) { addressText = address; }

  private:
    platform::MessageResult WindowProcedure(unsigned message, platform::WParam wParam,
                                            platform::LParam lParam);
    void Dispatch(const TSockMessage& message);
    void ClosedNoticeArrived(platform::LParam lParam);
    void LookupCompleted(const TSockMessage& message);
    // Delivers, when no wait holds the queue back, the queued notifications that are there
    // as it begins (a turn), and has the next turn started for any that came meanwhile.
    static void DeliverDeferredTurn();
    // Hands a notification to SocketEvent unless its socket has been closed since.
    void DeliverNotification(const TSockMessage& message);
    bool MustStopWaiting() const;

    platform::MessageWindow window;
    std::string name;
    std::intptr_t tag = 0;
    const TSocketClass* socketClass;
    bool timedOut = false;
    std::string hostName;
    std::string addressText = "0.0.0.0";
    std::string serviceName;
    std::uint16_t portNumber = 0;
    std::string addressProperty;
    std::string portProperty;
    std::string protocolProperty;
    std::string protocolName;
    std::shared_ptr<TSocketBase> ownSocket;
    std::vector<std::shared_ptr<TSocketBase>> retiredSockets;
    // Blocking look-ups being waited for, with their error once the completion has arrived.
    std::map<TAsyncHandle, std::optional<int>> awaitedLookups;
};
