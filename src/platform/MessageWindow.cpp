// Posting goes through a process-wide table of live windows guarded by a mutex: a look-up
// worker holds only a window handle, and the table tells whether that window still exists at
// the moment of posting. Qt itself discards events queued for a QObject that is destroyed.
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

const QEvent::Type messageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
  public:
    MessageEvent(unsigned message, WParam wParam, LParam lParam)
        : QEvent(messageEventType), message(message), wParam(wParam), lParam(lParam) {}
    const unsigned message;
    const WParam wParam;
    const LParam lParam;
};

// Never destroyed: a look-up worker may still post while the program exits, after static
// objects have been torn down.
std::mutex& WindowsLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::unordered_map<WindowHandle, MessageWindow*>& LiveWindows() {
    static auto* windows = new std::unordered_map<WindowHandle, MessageWindow*>;
    return *windows;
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

bool MessageWindow::event(QEvent* e) {
    if (e->type() != messageEventType) {
        return QObject::event(e);
    }
    auto* m = static_cast<MessageEvent*>(e);
    ++messagesDelivered;
    SendMessageA(m->message, m->wParam, m->lParam);
    return true;
}

bool PostMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    std::lock_guard lock(WindowsLock());
    auto found = LiveWindows().find(window);
    if (found == LiveWindows().end()) {
        return false;
    }
    QCoreApplication::postEvent(found->second, new MessageEvent(message, wParam, lParam));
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
    QCoreApplication::sendPostedEvents();
    if (messagesDelivered != deliveredBefore) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace platform
