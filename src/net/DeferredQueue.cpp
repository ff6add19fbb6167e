#include "net/DeferredQueue.h"

#include "net/WinsockApi.h"

DeferredQueue& DeferredQueue::Instance() {
    static DeferredQueue queue;
    return queue;
}

void DeferredQueue::Append(const TDeferredNotification& notification) {
    nodes.push_back(notification);
}

std::optional<TDeferredNotification> DeferredQueue::PopFront() {
    if (nodes.empty()) {
        return std::nullopt;
    }
    TDeferredNotification front = nodes.front();
    nodes.pop_front();
    return front;
}

void DeferredQueue::Forget(const TSockCtrl* component) {
    std::erase_if(nodes, [component](const TDeferredNotification& node) {
        return node.component == component;
    });
    // The drain message in flight may have been addressed to the window that is going away.
    PostDrain();
}

void DeferredQueue::Clear() {
    nodes.clear();
    nestedWaits = 0;
}

void DeferredQueue::EndWait() {
    if (nestedWaits > 0) {
        --nestedWaits;
    }
    PostDrain();
}

void DeferredQueue::PostDrain() const {
    if (nestedWaits == 0 && !nodes.empty()) {
        platform::PostMessageA(nodes.front().window, WM_DRAIN_QUEUE, 0, 0);
    }
}
