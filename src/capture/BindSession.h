// The capture helper's bind service: for each request it makes a socket of the protocol asked
// for, binds it to exactly the address and port asked for, lets a TCP one listen, and passes it
// back (SCM_RIGHTS) with the answer; a refused bind gets its errno instead. It holds only the
// capability to bind low ports while it serves, and ends when Zembrik closes the socket or on a
// malformed request.
#pragma once

#include "sensors/BindMessages.h"

class BindSession {
  public:
    explicit BindSession(int socket) : socket(socket) {}

    // Returns the helper's exit status (capturewire::HelperExit).
    int Run();

  private:
    // The bound socket, or -1 with errno set.
    static int BindListening(const capturewire::BindRequest& request);
    bool Answer(int error, int boundSocket);

    int socket;
};
