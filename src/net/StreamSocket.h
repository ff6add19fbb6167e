// The TCP socket object: listens for the server component and is the object of every accepted
// connection; connects for the client component.
#pragma once

#include "net/SocketBase.h"

class TStreamSocket : public TSocketBase {
  public:
    explicit TStreamSocket(TSockCtrl& owner);

    static const TSocketClass& Class();

    // Only SOCK_STREAM; anything else raises "Invalid type for a Stream socket".
    void SetSocketType(int type) override;
    // 0 for an empty buffer, without a handle or when not connected, or when it would block.
    int Send(const char* buffer, int length) override;
    // Reads while connected or closing; 0 when nothing is waiting or the peer has closed.
    int Recv(char* buffer, int length) override;
    void Listen(const std::string& host, std::uint16_t port, const std::string& service,
                std::string& address, int queueLength) override;
    // Connected later, when FD_CONNECT arrives.
    void Connect(const std::string& host, std::uint16_t port, const std::string& service,
                 std::string& address, TAsyncOptions options) override;

  private:
    // A fresh handle; one left from an earlier open is closed first.
    void OpenNewHandle();
};
