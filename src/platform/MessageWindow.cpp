// Posting goes through a process-wide table of live windows guarded by a mutex: a look-up
// worker holds only a window handle, and the table tells whether that window still exists at
// the moment of posting, and again at the moment of delivery.
//
// Messages wait in one queue of our own, in the order they were posted from whatever thread,
// and the event loop is woken for the queue, not for each message: a message posted while no
// wake-up is on its way starts one (a zero-interval timer on the GUI thread, which costs no
// system call; a posted event from another thread, which must wake a sleeping loop), and one
// turn delivers everything queued, up to a bound. A flood of socket notifications, or a batch
// of look-up answers, thus costs the event loop one wake-up, not one per message.
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {
namespace {

const QEvent::Type wakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct QueuedMessage {
    WindowHandle window = 0;
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// Delivers the queue on the GUI thread when woken: by a zero-interval timer when the message
// was posted on the GUI thread itself (the loop is awake, and a timer costs no system call),
// or by an event posted from another thread (which has to wake a sleeping loop).
class MessagePump : public QObject {
  public:
    MessagePump();
    bool event(QEvent* e) override;
    QTimer nextTurn;
};

// Never destroyed: a look-up worker may still post while the program exits, after static
// objects have been torn down. Everything below is guarded by this lock.
std::mutex& WindowsLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::unordered_map<WindowHandle, MessageWindow*>& LiveWindows() {
    static auto* windows = new std::unordered_map<WindowHandle, MessageWindow*>;
    return *windows;
}
std::deque<QueuedMessage>& Queue() {
    static auto* queue = new std::deque<QueuedMessage>;
    return *queue;
}
// The wake-ups on their way: the GUI thread's timer, and an event from another thread. Each
// thread relies only on its own kind, so a worker never counts on a timer that a nested loop
// may be unable to fire.
bool timerPending = false;
bool eventPending = false;
// Made by the first window, on the GUI thread, so that it lives there.
MessagePump* pump = nullptr;
// Told apart without asking Qt: a look-up worker that asked for its current QThread would
// become a thread of Qt's, with an event dispatcher and its descriptors, which a process out of
// descriptors cannot give it.
std::thread::id guiThread;

// Called with the lock held.
void WakeUnlessPending() {
    if (Queue().empty() || pump == nullptr) {
        return;
    }
    if (std::this_thread::get_id() == guiThread) {
        if (!timerPending) {
            timerPending = true;
            pump->nextTurn.start();
        }
    } else if (!eventPending) {
        eventPending = true;
        QCoreApplication::postEvent(pump, new QEvent(wakeEventType));
    }
}

std::atomic<WindowHandle> lastHandle{0};
// Messages are delivered on the GUI thread only, which is also the only thread that waits.
std::uint64_t messagesDelivered = 0;

}  // namespace

MessageResult DefWindowProcA(unsigned, WParam, LParam) {
    return 0;
}

MessageWindow::MessageWindow(WindowProc windowProc)
    : handle(++lastHandle), windowProc(std::move(windowProc)) {
    std::lock_guard lock(WindowsLock());
    if (pump == nullptr) {
        pump = new MessagePump;
        guiThread = std::this_thread::get_id();
    }
    LiveWindows()[handle] = this;
}

MessageWindow::~MessageWindow() {
    std::lock_guard lock(WindowsLock());
    LiveWindows().erase(handle);
}

WindowProc MessageWindow::SetWindowProc(WindowProc newProc) {
    WindowProc previous = std::move(windowProc);
    windowProc = std::move(newProc);
    return previous;
}

MessageResult MessageWindow::SendMessageA(unsigned message, WParam wParam, LParam lParam) {
    // A copy, so a procedure that replaces itself while running stays alive until it returns.
    WindowProc proc = windowProc;
    return proc ? proc(message, wParam, lParam) : DefWindowProcA(message, wParam, lParam);
}

namespace {

// The most messages one turn delivers; the rest get the next turn, so that a handler that keeps
// posting never keeps the event loop from its timers and painting.
constexpr int messagesPerTurn = 1024;

// Delivers the queue, oldest first, including what its handlers post meanwhile: a notification
// and the ones it causes (a read that meets the peer's end, the close, the closed notice) take
// one turn, not one each. A handler may run a nested loop that delivers some of them itself;
// those are gone from the queue when this one comes to them.
void DeliverQueuedMessages() {
    {
        std::lock_guard lock(WindowsLock());
        timerPending = false;
        eventPending = false;
    }
    // Whatever is left, by the bound or by a handler that raised or waits in a nested loop of
    // its own, gets the next turn. On this thread a wake-up costs nothing.
    struct WakeForTheRest {
        ~WakeForTheRest() {
            std::lock_guard lock(WindowsLock());
            WakeUnlessPending();
        }
    } wakeForTheRest;
    for (int delivered = 0; delivered < messagesPerTurn; ++delivered) {
        QueuedMessage next;
        MessageWindow* target = nullptr;
        {
            std::lock_guard lock(WindowsLock());
            if (Queue().empty()) {
                return;
            }
            next = Queue().front();
            Queue().pop_front();
            auto found = LiveWindows().find(next.window);
            target = found == LiveWindows().end() ? nullptr : found->second;
            // A handler that waits in a nested loop finds the rest woken for.
            WakeUnlessPending();
        }
        // Windows are destroyed on this thread only, so the target outlives the lock.
        if (target != nullptr) {
            ++messagesDelivered;
            target->SendMessageA(next.message, next.wParam, next.lParam);
        }
    }
}

MessagePump::MessagePump() {
    nextTurn.setSingleShot(true);
    nextTurn.setInterval(0);
    QObject::connect(&nextTurn, &QTimer::timeout, [] { DeliverQueuedMessages(); });
}

bool MessagePump::event(QEvent* e) {
    if (e->type() != wakeEventType) {
        return QObject::event(e);
    }
    DeliverQueuedMessages();
    return true;
}

}  // namespace

bool PostMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    std::lock_guard lock(WindowsLock());
    if (!LiveWindows().contains(window)) {
        return false;
    }
    Queue().push_back(QueuedMessage{window, message, wParam, lParam});
    WakeUnlessPending();
    return true;
}

void ProcessPendingMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForMessages() {
    // Messages already queued end the wait without sleeping. A waiting loop is woken by the
    // message it waits for before the message is delivered; the next wait delivers it and, on
    // Qt's own event dispatcher, would then sleep on until something further arrived (GLib's
    // returns once it has delivered anything), with the awaited answer already in hand.
    const std::uint64_t deliveredBefore = messagesDelivered;
    DeliverQueuedMessages();
    QCoreApplication::sendPostedEvents();
    if (messagesDelivered != deliveredBefore) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace platform
