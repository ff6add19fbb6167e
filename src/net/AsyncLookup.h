// The asynchronous look-ups behind WSAAsyncGetHostByName and its kin: each request runs on a
// worker thread of its own, which touches nothing but its request and result and posts one
// completion message to the requesting window. A cancelled request posts nothing; posting to
// a window that is gone is dropped by the message layer.
#pragma once

#include "net/WinsockApi.h"

#include <functional>

namespace asyncsock {

// The work runs on the worker and returns a WinSock error (0 for success).
using LookupWork = std::function<int()>;

// Starts the request; returns its handle, or 0 when no worker could be started.
TAsyncHandle StartLookup(platform::WindowHandle window, unsigned message, LookupWork work);
// False when the request is unknown or has already completed.
bool CancelLookup(TAsyncHandle handle);

}  // namespace asyncsock
