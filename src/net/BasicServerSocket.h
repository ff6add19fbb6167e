// The listening component: a TCP listener whose accepted connections are admitted or rejected
// by a connection limit, an optional reverse-DNS requirement and a host list, or a UDP receiver
// with one datagram socket. Everything is reported through its events on the GUI thread. On
// request it listens on IPv6 as well, with a second socket of the same kind at the same port
// whose connections and datagrams come through the same events and connection list.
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

    // Connections beyond this number, counting those still open at both ends, are rejected;
    // read at every incoming connection. A connection is also rejected when it would take one
    // of the descriptors the process keeps free (net/DescriptorReserve.h).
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

    // Whether Listen also opens an IPv6 socket on every IPv6 address of the machine (off by
    // default). The IPv4 socket takes Address as before.
    bool ListenOnIpv6() const { return listenOnIpv6; }
    void SetListenOnIpv6(bool listen) { listenOnIpv6 = listen; }

    // Opens a TCP listener (TStreamSocket::Class()) or a UDP receiver
    // (TDatagramSocket::Class()) at Address and Port; raises ESockError when it cannot. The
    // Port text then holds the port actually bound. With ListenOnIpv6 it then opens the IPv6
    // socket at that port, also when IPv4 failed; an IPv6 failure raises nothing but is kept
    // in Ipv6Failure.
    void Listen(const TSocketClass& socketClass);
    // Why the IPv6 socket of the last Listen could not open; empty when it opened or was not
    // asked for.
    const std::string& Ipv6Failure() const { return ipv6Failure; }
    // The IPv6 socket the last Listen opened (closed again by Close), or none.
    TSocketBase* Ipv6Socket() const { return ipv6Socket.get(); }
    // Closes every connection (without OnDisconnect or OnReject) and the own sockets.
    void Close();

    int ConnectionCount() const { return connections.Count(); }
    TSocketBase* Connections(int index) const { return connections.Items(index); }

    // Handles the connections waiting on the listener (the own socket or the IPv6 one): takes
    // them one by one, each admitted or rejected on its own, until none is left, the listener
    // stops listening, descriptors run short, the connection limit leaves no room or a full
    // listen queue's worth (QueueLength) have been taken. When no descriptor is free, a
    // connection is taken on the spare descriptor and rejected.
    virtual void Accept(TSocketBase& listener);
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
    void ListenOnIpv6Socket();
    // The own socket or the IPv6 one that has the handle; none for another handle.
    TSocketBase* ListeningSocket(SOCKET handle) const;
    // True while the listener is still a listening socket of this component: handlers may
    // close, reopen or replace it in the middle of Accept.
    bool StillListens(const TSocketBase& listener) const;
    // Takes one waiting connection and admits or rejects it; false, which ends Accept, when
    // accept found none to take (or failed) or the connection found descriptors running short.
    bool AcceptOne(TSocketBase& listener);
    // True while the connection limit leaves room for another connection in the same batch.
    bool RoomForMore() const;
    // accept on the listener, the peer's address into the socket object; INVALID_SOCKET with
    // the WinSock error kept when it fails.
    static SOCKET AcceptInto(TSocketBase& listener, TSocketBase& socket);
    // The admission rules: the connection limit, the reverse-DNS requirement, the host list
    // (a connection on one of the descriptors kept free is refused before they are asked).
    bool MustReject(const std::string& address);
    // The listed connections not yet closed here; those closed wait in the list only for their
    // socket-closed notices, and count against no limit.
    int UnclosedConnectionCount() const;
    // The listed connections still open at both ends. Accept takes several connections
    // without handling the notifications in between, so a connection closed here (listed until
    // its socket-closed message) or by its peer (whose FD_CLOSE waits in the event queue) must
    // not be counted against MaxConnections: it would refuse connections that each admitted
    // when it came on its own.
    int OpenConnectionCount() const;

    int maxConnections = 16;
    TSocketList connections;
    TAsyncOptions clientOptions = csoRead | csoWrite;
    int queueLength = 5;
    std::vector<std::string> restrictedHosts;
    THostRestriction restriction = hrDeny;
    bool allowOnlyIfReverseDNS = false;
    bool listenOnIpv6 = false;
    std::shared_ptr<TSocketBase> ipv6Socket;
    std::string ipv6Failure;
};

class TBasicServerSocket : public TCustomBasicServerSocket {};
