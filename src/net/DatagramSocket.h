// The UDP socket object: the receiver of a UDP server component. Unlike a stream socket it
// holds a handle from construction on and gets a fresh one whenever it is closed.
#pragma once

#include "net/SocketBase.h"

class TDatagramSocket : public TSocketBase {
  public:
    // Raises "Successful WSASTARTUP not yet performed" before WinSock has started.
    explicit TDatagramSocket(TSockCtrl& owner);

    static const TSocketClass& Class();

    // Only on a connected socket; refuses datagrams above WinSock's size limit.
    int Send(const char* buffer, int length) override;
    int Recv(char* buffer, int length) override;
    // Binds and registers for reads and writes; the state stays idle.
    void Listen(const std::string& host, std::uint16_t port, const std::string& service,
                std::string& address, int queueLength) override;
    // Connected at once.
    void Connect(const std::string& host, std::uint16_t port, const std::string& service,
                 std::string& address, TAsyncOptions options) override;
    // Closes, then takes a fresh handle.
    void Close() override;

    // To a dotted address or a host name, at the given port.
    virtual int SendTo(const std::string& host, std::uint16_t port, const char* buffer, int length);
    // SendTo at the component's port.
    virtual int SendToHost(const std::string& host, const char* buffer, int length);
    // The datagram and its sender; a datagram longer than the buffer raises
    // "Error 10040 (Message too long) recieving" and its excess is lost.
    virtual int RecvFrom(char* buffer, int length, int& fromLength, TSockAddr& from);
    // The datagram, cut to the buffer, and its sender: the datagram's full length, which exceeds
    // the buffer's for a cut one. The sender stays unset (family 0) when none was waiting.
    int ReceiveWithLength(char* buffer, int length, TSockAddr& from);

    // Asks for a receive buffer of the given size, beyond net.core.rmem_max where the process
    // may (CAP_NET_ADMIN); returns the size granted (0 when the socket cannot tell), which
    // Linux gives as twice what it allows, the half it adds being its own bookkeeping.
    int SetReceiveBufferSize(int bytes);
    // The datagrams the system dropped for this socket (its receive buffer was full) since the
    // last call, or since the socket got its handle; 0 where the system does not tell.
    std::uint32_t TakeDroppedDatagrams();

  private:
    void EnsureHandle();

    std::uint32_t droppedSoFar = 0;
};
