// Hidden windows and window messages: the stand-in for the Windows messaging the socket layer,
// the tray icon and the single-instance guard are built on. A window has a replaceable window
// procedure; messages posted to it, from any thread, are delivered on the GUI thread in the
// order they were posted, a turn of the event loop delivering all that wait. A message posted to a
// window that no longer exists is dropped, which is what lets a worker thread post safely to a
// window that may be gone.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

namespace platform {

using WindowHandle = std::uint64_t;  // 0 is never a valid window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MessageResult = std::intptr_t;
using WindowProc = std::function<MessageResult(unsigned message, WParam wParam, LParam lParam)>;

constexpr unsigned WM_USER = 0x400;

// What a window does with a message nobody handled.
MessageResult DefWindowProcA(unsigned message, WParam wParam, LParam lParam);

class MessageWindow : public QObject {
    Q_OBJECT
  public:
    explicit MessageWindow(WindowProc windowProc = DefWindowProcA);
    ~MessageWindow() override;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    WindowHandle Handle() const { return handle; }

    // Installs a new window procedure and returns the one it replaces, so the new one can
    // chain to it (the SetWindowLongA/CallWindowProcA pattern).
    WindowProc SetWindowProc(WindowProc windowProc);

    // Delivers a message at once, on the calling (GUI) thread.
    MessageResult SendMessageA(unsigned message, WParam wParam, LParam lParam);

  private:
    WindowHandle handle;
    WindowProc windowProc;
};

// Queues a message for a window; safe from any thread. Returns false when the window does not
// exist (any more), in which case nothing is queued.
bool PostMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// One pass over the messages waiting for the GUI thread ("process pending messages").
void ProcessPendingMessages();

// Handles the messages already queued for the GUI thread; when there are none, blocks until at
// least one message or event arrives and handles it. A wait loop uses this instead of spinning,
// and checks what it waits for after every call.
void WaitForMessages();

}  // namespace platform
