/*
 * PumpUntil checks its condition between waits for platform messages, so a call may end one wait
 * after its limit. PumpFor reuses it with a condition that turns true at PumpFor's own deadline.
 */
#include "support/EventPump.h"

#include "platform/MessageWindow.h"

#include <QTimer>

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QTimer wakeUp;  // WaitForMessages blocks until something happens; this makes sure it does
    wakeUp.start(5);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        platform::WaitForMessages();
    }
    return true;
}

void PumpFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The extra second keeps PumpUntil's limit from ending the loop before the condition does.
    PumpUntil([&] { return std::chrono::steady_clock::now() > deadline; },
              duration + std::chrono::seconds(1));
}
