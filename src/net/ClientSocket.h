// The client counterpart of the server component: one own socket that connects out. The
// program itself does not use it; it completes the component set.
#pragma once

#include "net/SockCtrl.h"

class TCustomClientSocket : public TSockCtrl {
  public:
    TSocketEvent OnConnect;

    TAsyncOptions Options() const { return options; }
    void SetOptions(TAsyncOptions newOptions) { options = newOptions; }

    // The connection attempt has ended: without error the socket becomes connected (OnInfo 3);
    // OnConnect fires either way, with the socket's last error telling which.
    virtual void Connected(TSocketBase* socket);

    void Disconnect(TSocketBase* socket) override;

  protected:
    void SocketEvent(const TSockMessage& message) override;

  private:
    TAsyncOptions options = csoRead | csoWrite;
};
