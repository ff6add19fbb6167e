// The look-up workers: reused from one look-up to the next, one more for a request that finds
// them all busy (a look-up stuck in the resolver holds up no other), never more than the cap,
// ended with WinSock (joined, or left to finish a slow look-up without posting) and started
// again after it.
#include "NetTestSupport.h"

#include "net/AsyncLookup.h"
#include "net/SockError.h"
#include "platform/MessageWindow.h"

#include <arpa/inet.h>
#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

// A hidden window that records every look-up answer it receives: handle to WinSock error.
struct AnswerWindow {
    std::map<TAsyncHandle, int> answers;
    int messages = 0;
    platform::MessageWindow window{[this](unsigned message, platform::WParam wParam,
                                          platform::LParam lParam) -> platform::MessageResult {
        if (message == WM_LOOKUP_COMPLETED) {
            ++messages;
            answers[wParam] = WSAGETASYNCERROR(lParam);
        }
        return 0;
    }};
};

// A reverse look-up of address through the installed resolver, answered to window.
TAsyncHandle StartReverseLookup(const AnswerWindow& window, const std::string& address) {
    auto result = std::make_shared<TLookupResult>();
    std::uint32_t binary = inet_addr(address.c_str());
    return WinsockApi().WSAAsyncGetHostByAddr(window.window.Handle(), WM_LOOKUP_COMPLETED,
                                              reinterpret_cast<const char*>(&binary), sizeof binary,
                                              AF_INET, result);
}

TEST(LookupWorkers, OneWorkerServesLookUpsOneAfterAnother) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    const int threadsBefore = ThreadCount();
    TBasicServerSocket server;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(server.LookupHostName("10.1.2.3"), "dialup-5");
    }
    EXPECT_EQ(asyncsock::LookupWorkerCount(), 1);
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);
}

TEST(LookupWorkers, ALookUpStuckInTheResolverHoldsUpNoOther) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    resolver->Hold();
    TBasicServerSocket server;
    AnswerWindow window;
    const TAsyncHandle held = StartReverseLookup(window, "10.1.2.3");
    ASSERT_NE(held, 0u);
    ASSERT_TRUE(PumpUntil([&] { return resolver->ReverseLookupsStarted() == 1; }));

    // Were the second look-up queued behind the held one, only this release would end its wait.
    bool answered = false;
    Script script([&] { resolver->Release(); });
    script.Then([&] { return answered; }, [] {});
    EXPECT_EQ(server.LookupAddress("dialup-5"), inet_addr("10.1.2.3"));
    answered = true;
    EXPECT_EQ(asyncsock::LookupWorkerCount(), 2);
    EXPECT_EQ(window.messages, 0) << "the held look-up answered before its release";

    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return window.messages == 1; }));
    EXPECT_EQ(window.answers.at(held), 0);
}

TEST(LookupWorkers, ManyRequestsAtOnceAreAllAnsweredOnceByAtMostTheCap) {
    StartWinsock();
    AnswerWindow window;
    // Every request waits for the gate, so all of them are queued while the workers are busy.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    constexpr int requests = 200;
    std::map<TAsyncHandle, int> expected;
    for (int i = 0; i < requests; ++i) {
        const int error = i % 3 == 0 ? WSAHOST_NOT_FOUND : 0;
        const TAsyncHandle handle =
            asyncsock::StartLookup(window.window.Handle(), WM_LOOKUP_COMPLETED, [error, opened] {
                opened.wait();
                return error;
            });
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(expected.emplace(handle, error).second) << "handle given twice";
    }
    EXPECT_EQ(asyncsock::LookupWorkerCount(), asyncsock::maxLookupWorkers);
    gate.set_value();
    ASSERT_TRUE(PumpUntil([&] { return window.messages == requests; }))
        << window.messages << " answers";
    PumpFor(20ms);
    EXPECT_EQ(window.messages, requests);
    EXPECT_EQ(window.answers, expected);
    EXPECT_EQ(asyncsock::LookupWorkerCount(), asyncsock::maxLookupWorkers);
    StopWinsock();
}

TEST(LookupWorkers, ARequestCancelledBeforeAWorkerTookItNeverRuns) {
    ScriptedResolverScope resolver;
    resolver->Hold();
    StartWinsock();
    AnswerWindow window;
    for (int i = 0; i < asyncsock::maxLookupWorkers; ++i) {
        ASSERT_NE(StartReverseLookup(window, "10.1.2.3"), 0u);
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return resolver->ReverseLookupsStarted() == asyncsock::maxLookupWorkers; }));
    std::atomic<bool> ran = false;
    const TAsyncHandle waiting =
        asyncsock::StartLookup(window.window.Handle(), WM_LOOKUP_COMPLETED, [&ran] {
            ran = true;
            return 0;
        });
    ASSERT_NE(waiting, 0u);
    EXPECT_EQ(asyncsock::LookupWorkerCount(), asyncsock::maxLookupWorkers);
    EXPECT_TRUE(asyncsock::CancelLookup(waiting));
    EXPECT_FALSE(asyncsock::CancelLookup(waiting)) << "cancelled twice";

    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return window.messages == asyncsock::maxLookupWorkers; }));
    PumpFor(20ms);
    EXPECT_FALSE(ran);
    EXPECT_EQ(window.answers.count(waiting), 0u);
    StopWinsock();
}

TEST(LookupWorkers, EndWithWinsockAndStartAgainWithIt) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    const int threadsBefore = ThreadCount();
    {
        TBasicServerSocket server;
        EXPECT_EQ(server.LookupHostName("10.1.2.3"), "dialup-5");
        EXPECT_EQ(asyncsock::LookupWorkerCount(), 1);
    }
    ASSERT_FALSE(IsStarted());
    EXPECT_EQ(asyncsock::LookupWorkerCount(), 0);
    // The worker was joined, but the kernel lists a thread in /proc until it has reaped it,
    // which comes a moment after the join returns.
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() == threadsBefore; }))
        << "a worker outlived WinSock: " << ThreadCount() << " threads, " << threadsBefore
        << " before";

    TBasicServerSocket again;
    EXPECT_EQ(again.LookupHostName("10.1.2.3"), "dialup-5");
    EXPECT_EQ(asyncsock::LookupWorkerCount(), 1);
}

TEST(LookupWorkers, StoppingLeavesALookUpStuckInTheResolverToEndWithoutAnswer) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    resolver->Hold();
    const int threadsBefore = ThreadCount();
    AnswerWindow window;
    StartWinsock();
    ASSERT_NE(StartReverseLookup(window, "10.1.2.3"), 0u);
    ASSERT_TRUE(PumpUntil([&] { return resolver->ReverseLookupsStarted() == 1; }));

    // Should stopping wait for the worker, only this watchdog's release would end the wait.
    std::atomic<bool> releasedByWatchdog = false;
    std::atomic<bool> stopped = false;
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !stopped; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (!stopped) {
            releasedByWatchdog = true;
            resolver->Release();
        }
    });
    StopWinsock();
    stopped = true;
    watchdog.join();
    EXPECT_FALSE(releasedByWatchdog) << "stopping waited for the look-up in the resolver";
    EXPECT_EQ(asyncsock::LookupWorkerCount(), 0);

    resolver->Release();
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() == threadsBefore; }))
        << "the worker did not end after its look-up";
    PumpFor(20ms);
    EXPECT_EQ(window.messages, 0);
}

}  // namespace
