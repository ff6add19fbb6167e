#include "net/AsyncLookup.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace asyncsock {
namespace {

std::mutex requestsLock;
TAsyncHandle lastHandle = 0;

// Requests still running and not cancelled. The worker's post happens under the lock, so a
// cancel either comes first and suppresses it or finds the request gone. Never destroyed: a
// worker stuck in a slow name server may still finish while the process exits.
std::unordered_set<TAsyncHandle>& Running() {
    static auto* running = new std::unordered_set<TAsyncHandle>;
    return *running;
}

void Complete(TAsyncHandle handle, platform::WindowHandle window, unsigned message, int error) {
    std::lock_guard lock(requestsLock);
    if (Running().erase(handle) != 0) {
        platform::PostMessageA(window, message, handle, WSAMAKEASYNCREPLY(0, error));
    }
}

}  // namespace

TAsyncHandle StartLookup(platform::WindowHandle window, unsigned message, LookupWork work) {
    TAsyncHandle handle;
    {
        std::lock_guard lock(requestsLock);
        handle = ++lastHandle;
        Running().insert(handle);
    }
    try {
        std::thread([handle, window, message, work = std::move(work)] {
            Complete(handle, window, message, work());
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(requestsLock);
        Running().erase(handle);
        return 0;
    }
    return handle;
}

bool CancelLookup(TAsyncHandle handle) {
    std::lock_guard lock(requestsLock);
    return Running().erase(handle) != 0;
}

}  // namespace asyncsock
