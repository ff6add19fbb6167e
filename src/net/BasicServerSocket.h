// The listening component: a TCP listener whose accepted connections are admitted or rejected
// by a connection limit, an optional reverse-DNS requirement and a host list, or a UDP receiver
// with one datagram socket. Everything is reported through its events on the GUI thread.
#pragma once

#include "net/SockCtrl.h"
#include "net/SocketList.h"

#include <string>
#include <vector>

enum THostRestriction : std::uint8_t { hrAccept, hrDeny };

class TCustomBasicServerSocket : public TSockCtrl {
  public:
    TCustomBasicServerSocket();
    // Destroys every connection without events.
    ~TCustomBasicServerSocket() override;

    TSocketEvent OnAccept;
    TSocketEvent OnReject;

    // Connections beyond this number are rejected; read at every incoming connection. A
    // connection is also rejected when it would take one of the descriptors the process keeps
    // free (net/DescriptorReserve.h).
    int MaxConnections() const { return maxConnections; }
    void SetMaxConnections(int count) { maxConnections = count; }
    TAsyncOptions ClientOptions() const { return clientOptions; }
    void SetClientOptions(TAsyncOptions options) { clientOptions = options; }
    // The listen backlog; the slot servers use SOMAXCONN, the component's default is 5.
    int QueueLength() const { return queueLength; }
    void SetQueueLength(int length) { queueLength = length; }
    const std::vector<std::string>& RestrictedHosts() const { return restrictedHosts; }
    void SetRestrictedHosts(const std::vector<std::string>& lines) { restrictedHosts = lines; }
    THostRestriction Restriction() const { return restriction; }
    void SetRestriction(THostRestriction newRestriction) { restriction = newRestriction; }
    bool AllowOnlyIfReverseDNS() const { return allowOnlyIfReverseDNS; }
    void SetAllowOnlyIfReverseDNS(bool allow) { allowOnlyIfReverseDNS = allow; }

    // Opens a TCP listener (TStreamSocket::Class()) or a UDP receiver
    // (TDatagramSocket::Class()) at Address and Port; raises ESockError when it cannot. The
    // Port text then holds the port actually bound.
    void Listen(const TSocketClass& socketClass);
    // Closes every connection (without OnDisconnect or OnReject) and the own socket.
    void Close();

    int ConnectionCount() const { return connections.Count(); }
    TSocketBase* Connections(int index) const { return connections.Items(index); }

    // Handles an incoming connection. When no descriptor is free, the connection is taken on
    // the spare descriptor and rejected.
    virtual void Accept();
    // OnReject, then Close of the socket.
    virtual void Reject(TSocketBase* socket);
    // True when the dotted address matches an entry of RestrictedHosts.
    virtual bool HostRestricted(const std::string& address);

    void Disconnect(TSocketBase* socket) override;

  protected:
    void SocketEvent(const TSockMessage& message) override;
    void SocketClosed(TSocketBase* socket) override;
    bool HoldsSocket(const TSocketBase* socket) const override;

  private:
    // accept on the listener, the peer's address into the socket object; INVALID_SOCKET with
    // the WinSock error kept when it fails.
    SOCKET AcceptInto(TSocketBase& socket);
    // The admission rules: the connection limit and the descriptors kept free for the rest of
    // the program, the reverse-DNS requirement, the host list.
    bool MustReject(SOCKET handle, const std::string& address);

    int maxConnections = 16;
    TSocketList connections;
    TAsyncOptions clientOptions = csoRead | csoWrite;
    int queueLength = 5;
    std::vector<std::string> restrictedHosts;
    THostRestriction restriction = hrDeny;
    bool allowOnlyIfReverseDNS = false;
};

class TBasicServerSocket : public TCustomBasicServerSocket {};
