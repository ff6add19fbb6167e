/*
 * Keeps the process-wide deferred queue: each appended notification gets the next position, so a
 * turn bounded by Last() stops before anything queued during it. PostDrain keeps at most one drain
 * message on its way.
 */
#include "net/DeferredQueue.h"

#include "net/WinsockApi.h"

DeferredQueue& DeferredQueue::Instance() {
    static DeferredQueue queue;
    return queue;
}

void DeferredQueue::Append(const TDeferredNotification& notification) {
    nodes.push_back(Node{notification, ++appended});
}

std::optional<TDeferredNotification> DeferredQueue::PopFrontUpTo(Position last) {
    // A notification numbered above the turn's end arrived during the turn and waits for the next
    // one.
    if (nodes.empty() || nodes.front().position > last) {
        return std::nullopt;
    }
    TDeferredNotification front = nodes.front().notification;
    nodes.pop_front();
    return front;
}

void DeferredQueue::Forget(const TSockCtrl* component) {
    std::erase_if(
        nodes, [component](const Node& node) { return node.notification.component == component; });
    // The drain message in flight may have been addressed to the window that is going away.
    drainPosted = false;
    PostDrain();
}

void DeferredQueue::Clear() {
    nodes.clear();
    // WinSock stopping ends every wait at once, not one at a time.
    nestedWaits = 0;
    drainPosted = false;
}

void DeferredQueue::EndWait() {
    if (nestedWaits > 0) {
        --nestedWaits;
    }
    PostDrain();
}

void DeferredQueue::PostDrain() {
    if (nestedWaits == 0 && !nodes.empty() && !drainPosted) {
        // drainPosted stays false when posting fails, so a later PostDrain tries again.
        drainPosted =
            platform::PostMessageA(nodes.front().notification.window, WM_DRAIN_QUEUE, 0, 0);
        drainsPosted += drainPosted ? 1 : 0;
    }
}
