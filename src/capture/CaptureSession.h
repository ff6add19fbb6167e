// The capture helper's conversation with Zembrik over the socket on its standard input: the
// first request names the ports and opens the capture, after which the helper drops its
// capabilities, says whether the capture runs, and sends each folded finding while later
// requests change the ports. It ends when Zembrik closes the socket, on a malformed request, or
// when the capture fails.
#pragma once

#include "sensors/CaptureMessages.h"

class CaptureSession {
  public:
    explicit CaptureSession(int socket) : socket(socket) {}

    // Returns the helper's exit status (capturewire::HelperExit).
    int Run();

  private:
    enum class Received { Request, End, Malformed };
    Received Receive(capturewire::WatchPorts& request);
    bool Send(const capturewire::Bytes& message);
    int Refuse(capturewire::CaptureState state, int exitStatus);

    int socket;
};
