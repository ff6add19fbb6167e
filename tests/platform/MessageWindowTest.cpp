// Window messages: one queue in posting order from every thread, delivered a turn at a time with
// what the handlers post meanwhile, and a worker's message waking a loop that sleeps.
#include "platform/MessageWindow.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr unsigned testMessage = platform::WM_USER + 1;

struct RecordingWindow {
    std::vector<platform::WParam> received;
    platform::MessageWindow window{[this](unsigned message, platform::WParam wParam,
                                          platform::LParam) -> platform::MessageResult {
        if (message == testMessage) {
            received.push_back(wParam);
        }
        return 0;
    }};
};

// Pumps until the window holds the count, at most two seconds.
bool PumpUntilReceived(const RecordingWindow& recording, std::size_t count) {
    QTimer safety;  // every wait ends, even when a wake-up is lost
    safety.start(20);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (recording.received.size() < count && std::chrono::steady_clock::now() < deadline) {
        platform::WaitForMessages();
    }
    return recording.received.size() >= count;
}

TEST(MessageWindow, MessagesArriveInPostingOrderFromEveryThread) {
    RecordingWindow recording;
    const platform::WindowHandle handle = recording.window.Handle();
    ASSERT_TRUE(platform::PostMessageA(handle, testMessage, 1, 0));
    std::thread worker([handle] { platform::PostMessageA(handle, testMessage, 2, 0); });
    worker.join();
    ASSERT_TRUE(platform::PostMessageA(handle, testMessage, 3, 0));
    ASSERT_TRUE(PumpUntilReceived(recording, 3));
    EXPECT_EQ(recording.received, (std::vector<platform::WParam>{1, 2, 3}));
}

// A notification and the ones its handling causes (a read, the close it brings, the closed
// notice) take one pass of the loop, not one each.
TEST(MessageWindow, WhatAHandlerPostsArrivesInTheSamePass) {
    std::vector<platform::WParam> received;
    std::unique_ptr<platform::MessageWindow> window;
    window = std::make_unique<platform::MessageWindow>(
        [&](unsigned message, platform::WParam wParam, platform::LParam) {
            if (message == testMessage) {
                received.push_back(wParam);
                if (wParam < 3) {
                    platform::PostMessageA(window->Handle(), testMessage, wParam + 1, 0);
                }
            }
            return platform::MessageResult{0};
        });
    platform::PostMessageA(window->Handle(), testMessage, 1, 0);
    platform::ProcessPendingMessages();
    EXPECT_EQ(received, (std::vector<platform::WParam>{1, 2, 3}));
}

TEST(MessageWindow, AMessageForAWindowDestroyedBeforeDeliveryIsDropped) {
    auto doomed = std::make_unique<RecordingWindow>();
    RecordingWindow survivor;
    const platform::WindowHandle doomedHandle = doomed->window.Handle();
    ASSERT_TRUE(platform::PostMessageA(doomedHandle, testMessage, 1, 0));
    ASSERT_TRUE(platform::PostMessageA(survivor.window.Handle(), testMessage, 2, 0));
    doomed.reset();
    EXPECT_FALSE(platform::PostMessageA(doomedHandle, testMessage, 3, 0));
    ASSERT_TRUE(PumpUntilReceived(survivor, 1));
    EXPECT_EQ(survivor.received, (std::vector<platform::WParam>{2}));
}

// While the GUI thread's own wake-up is on its way, a worker's message still wakes a loop
// that sleeps: here the loop sleeps inside a handler, where a timer cannot fire again.
TEST(MessageWindow, AWorkersMessageWakesALoopWaitingInsideAHandler) {
    RecordingWindow answers;
    bool answered = false;
    std::thread worker;
    platform::MessageWindow waiter(
        [&](unsigned message, platform::WParam, platform::LParam) -> platform::MessageResult {
            if (message != testMessage) {
                return 0;
            }
            worker = std::thread([handle = answers.window.Handle()] {
                // Mostly the loop sleeps by the time the message comes; should the message come
                // first under load, the wait ends at once and the test passes all the same.
                std::this_thread::sleep_for(50ms);
                platform::PostMessageA(handle, testMessage, 7, 0);
            });
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            QTimer safety;  // ends a lost wait, so that the test fails instead of hanging
            safety.setSingleShot(true);
            safety.start(3s);
            while (answers.received.empty() && std::chrono::steady_clock::now() < deadline) {
                platform::WaitForMessages();
            }
            answered = !answers.received.empty();
            return 0;
        });
    platform::PostMessageA(waiter.Handle(), testMessage, 1, 0);
    platform::ProcessPendingMessages();
    worker.join();
    EXPECT_TRUE(answered);
}

}  // namespace
