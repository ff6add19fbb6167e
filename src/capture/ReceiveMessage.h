// Reads the capture helper's next message from Zembrik's socket.
#pragma once

#include "sensors/CaptureMessages.h"

#include <optional>

// Returns the next message, retrying a read that a signal interrupted, or nothing once Zembrik
// has closed the socket or reading fails. A message longer than capturewire::maxMessageBytes
// comes back empty: no message is empty, so decoding it fails as for any other malformed one.
std::optional<capturewire::Bytes> ReceiveMessage(int socket);
