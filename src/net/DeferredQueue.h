// The process-wide queue of socket notifications held back while a blocking look-up waits.
// A look-up waits with the message loop running; a notification arriving meanwhile is queued
// here instead of being handled inside the waiting handler. Once no wait is active the queue is
// delivered in turns: a turn delivers, in arrival order, every notification that was queued
// when it began; those queued during the turn wait for the next one, which a posted drain
// message starts, so that a flood never keeps the event loop from its timers and painting.
#pragma once

#include "platform/MessageWindow.h"

#include <cstddef>
#include <cstdint>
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
    // Numbers the notifications in arrival order; a turn delivers up to one of them.
    using Position = std::uint64_t;

    static DeferredQueue& Instance();

    // While a wait is active or older notifications are queued, a new one must queue too.
    bool MustDefer() const { return nestedWaits > 0 || !nodes.empty(); }
    bool Empty() const { return nodes.empty(); }
    std::size_t Count() const { return nodes.size(); }
    bool IsWaiting() const { return nestedWaits > 0; }

    void Append(const TDeferredNotification& notification);
    // The position of the notification queued last: where a turn beginning now ends.
    Position Last() const { return appended; }
    // The first notification, when it was queued at or before the position.
    std::optional<TDeferredNotification> PopFrontUpTo(Position last);
    // Drops every notification of a component that is going away.
    void Forget(const TSockCtrl* component);
    // Drops everything and ends all waits (WinSock stops).
    void Clear();

    void BeginWait() { ++nestedWaits; }
    // Ends one wait; when the last has ended, delivery of the queue is set going.
    void EndWait();
    // Posts the message that starts the next turn, when something is queued, no wait holds the
    // queue back and no drain message is on its way already. It goes to the window of the
    // first notification's component, which exists for as long as the notification is queued.
    void PostDrain();
    // The drain message has been handled: the next turn needs a new one.
    void DrainArrived() { drainPosted = false; }
    // How many drain messages have been posted since the program started.
    std::uint64_t DrainsPosted() const { return drainsPosted; }

  private:
    DeferredQueue() = default;

    struct Node {
        TDeferredNotification notification;
        Position position = 0;
    };

    std::deque<Node> nodes;
    Position appended = 0;
    int nestedWaits = 0;
    bool drainPosted = false;
    std::uint64_t drainsPosted = 0;
};
