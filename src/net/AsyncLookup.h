// The asynchronous look-ups behind WSAAsyncGetHostByName and its kin. Requests are queued to a
// small pool of long-lived worker threads; a worker touches nothing but its request and result
// and posts one completion message to the requesting window. A cancelled request posts
// nothing; posting to a window that is gone is dropped by the message layer.
//
// Why a pool that grows: the program asks for one look-up at a time from its one GUI thread
// (a nested wait can add a second), so one worker serves the usual traffic and no thread is
// started per look-up. But a look-up can hang in a slow name server, or a test can hold one
// open, and it must not hold up the look-ups of other components; so a request that finds every
// worker busy starts one more, up to maxLookupWorkers. Workers stay until WinSock stops.
#pragma once

#include "net/WinsockApi.h"

#include <functional>

namespace asyncsock {

// The work runs on a worker and returns a WinSock error (0 for success).
using LookupWork = std::function<int()>;

// Worker threads at most; a request that finds them all busy waits for the first to be free.
constexpr int maxLookupWorkers = 8;

// Queues the request; returns its handle, or 0 when no worker could be started for it.
TAsyncHandle StartLookup(platform::WindowHandle window, unsigned message, LookupWork work);
// False when the request is unknown or has already completed.
bool CancelLookup(TAsyncHandle handle);
// Ends the pool, as WinSock stops: requests not yet answered are dropped and never post, idle
// workers are joined, and a worker still inside a slow resolver is left to end on its own once
// the resolver returns. The next request starts a new pool.
void StopLookups();
// Worker threads of the running pool, idle or busy.
int LookupWorkerCount();

}  // namespace asyncsock
