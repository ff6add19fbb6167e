// The process-wide queue of socket notifications held back while a blocking look-up waits.
// A look-up waits with the message loop running; a notification arriving meanwhile is queued
// here instead of being handled inside the waiting handler, and the queue is delivered in
// arrival order, one notification per handled window message, once no wait is active.
#pragma once

#include "platform/MessageWindow.h"

#include <cstddef>
#include <deque>
#include <optional>

class TSockCtrl;

struct TDeferredNotification {
    TSockCtrl* component = nullptr;  // the addressee, alive while its node is queued
    platform::WindowHandle window = 0;
    unsigned message = 0;
    platform::WParam wParam = 0;
    platform::LParam lParam = 0;
};

class DeferredQueue {
  public:
    static DeferredQueue& Instance();

    // While a wait is active or older notifications are queued, a new one must queue too.
    bool MustDefer() const { return nestedWaits > 0 || !nodes.empty(); }
    bool Empty() const { return nodes.empty(); }
    std::size_t Count() const { return nodes.size(); }
    bool IsWaiting() const { return nestedWaits > 0; }

    void Append(const TDeferredNotification& notification);
    std::optional<TDeferredNotification> PopFront();
    // Drops every notification of a component that is going away.
    void Forget(const TSockCtrl* component);
    // Drops everything and ends all waits (WinSock stops).
    void Clear();

    void BeginWait() { ++nestedWaits; }
    // Ends one wait; when the last has ended, delivery of the queue is set going.
    void EndWait();
    // Posts the message that delivers the next queued notification, when there is one and no
    // wait holds the queue back. It goes to the window of the notification's own component,
    // which exists for as long as the notification is queued.
    void PostDrain() const;

  private:
    DeferredQueue() = default;

    std::deque<TDeferredNotification> nodes;
    int nestedWaits = 0;
};
