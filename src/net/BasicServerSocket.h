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

    // Connections beyond this number are rejected; read at every incoming connection.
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

    // Handles an incoming connection.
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
    bool MustReject(const std::string& address);

    int maxConnections = 16;
    TSocketList connections;
    TAsyncOptions clientOptions = csoRead | csoWrite;
    int queueLength = 5;
    std::vector<std::string> restrictedHosts;
    THostRestriction restriction = hrDeny;
    bool allowOnlyIfReverseDNS = false;
};

class TBasicServerSocket : public TCustomBasicServerSocket {};
