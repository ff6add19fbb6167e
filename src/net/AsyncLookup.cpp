// The pool's requests and workers live in a state object that every worker shares: a worker
// left inside a slow resolver when the pool stops keeps it alive and finds there that it must
// post nothing and end. Requests are started, cancelled and stopped on the GUI thread; the
// workers only take requests and answer them.
#include "net/AsyncLookup.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace asyncsock {
namespace {

struct Request {
    TAsyncHandle handle = 0;
    platform::WindowHandle window = 0;
    unsigned message = 0;
    LookupWork work;
};

struct Worker {
    std::thread thread;
    bool busy = false;  // inside a request's work, which may not return soon
};

struct PoolState {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Request> waiting;
    // Requests neither answered, cancelled nor dropped. A worker posts its answer under the
    // lock, so a cancel either comes first and suppresses it or finds the request gone.
    std::unordered_set<TAsyncHandle> unanswered;
    std::list<Worker> workers;  // a list, so a worker's own entry never moves
    int idleWorkers = 0;
    bool stopping = false;
};

void RunWorker(std::shared_ptr<PoolState> state, Worker* self) {
    std::unique_lock lock(state->lock);
    for (;;) {
        self->busy = false;
        ++state->idleWorkers;
        state->wake.wait(lock, [&] { return state->stopping || !state->waiting.empty(); });
        --state->idleWorkers;
        if (state->stopping) {
            return;
        }
        Request request = std::move(state->waiting.front());
        state->waiting.pop_front();
        if (!state->unanswered.contains(request.handle)) {
            continue;  // cancelled before it started
        }
        self->busy = true;
        lock.unlock();
        const int error = request.work();
        lock.lock();
        if (state->unanswered.erase(request.handle) != 0) {
            platform::PostMessageA(request.window, request.message, request.handle,
                                   WSAMAKEASYNCREPLY(0, error));
        }
    }
}

class LookupPool {
  public:
    LookupPool() = default;
    LookupPool(const LookupPool&) = delete;
    LookupPool& operator=(const LookupPool&) = delete;
    // At exit without StopWinsock: idle workers must be joined before their threads' objects go.
    ~LookupPool() { Stop(); }

    TAsyncHandle Start(platform::WindowHandle window, unsigned message, LookupWork work) {
        if (!state) {
            state = std::make_shared<PoolState>();
        }
        const TAsyncHandle handle = ++lastHandle;
        {
            std::lock_guard lock(state->lock);
            if (!MakeRoomForRequest()) {
                return 0;
            }
            state->waiting.push_back(Request{handle, window, message, std::move(work)});
            state->unanswered.insert(handle);
        }
        // Woken outside the lock, the worker does not wait for it straight away.
        state->wake.notify_one();
        return handle;
    }

    bool Cancel(TAsyncHandle handle) {
        if (!state) {
            return false;
        }
        std::lock_guard lock(state->lock);
        return state->unanswered.erase(handle) != 0;
    }

    void Stop() {
        if (!state) {
            return;
        }
        std::vector<std::thread> idle;
        {
            std::lock_guard lock(state->lock);
            state->stopping = true;
            state->waiting.clear();
            state->unanswered.clear();
            for (Worker& worker : state->workers) {
                if (worker.busy) {
                    worker.thread.detach();
                } else {
                    idle.push_back(std::move(worker.thread));
                }
            }
        }
        state->wake.notify_all();
        for (std::thread& thread : idle) {
            thread.join();
        }
        state.reset();
    }

    int WorkerCount() const {
        if (!state) {
            return 0;
        }
        std::lock_guard lock(state->lock);
        return static_cast<int>(state->workers.size());
    }

  private:
    // Called with the lock held, before a request is queued: starts one more worker when every
    // worker is busy and the cap allows. False when no worker at all could be started.
    bool MakeRoomForRequest() {
        const bool allBusy = state->waiting.size() >= static_cast<std::size_t>(state->idleWorkers);
        if (allBusy && state->workers.size() < static_cast<std::size_t>(maxLookupWorkers)) {
            Worker& worker = state->workers.emplace_back();
            try {
                worker.thread = std::thread(RunWorker, state, &worker);
            } catch (const std::system_error&) {
                state->workers.pop_back();  // the request waits for a worker already running
            }
        }
        return !state->workers.empty();
    }

    std::shared_ptr<PoolState> state;  // none until the first request and after Stop
    TAsyncHandle lastHandle = 0;       // handles stay unique across pools
};

LookupPool& Pool() {
    static LookupPool pool;
    return pool;
}

}  // namespace

TAsyncHandle StartLookup(platform::WindowHandle window, unsigned message, LookupWork work) {
    return Pool().Start(window, message, std::move(work));
}

bool CancelLookup(TAsyncHandle handle) {
    return Pool().Cancel(handle);
}

void StopLookups() {
    Pool().Stop();
}

int LookupWorkerCount() {
    return Pool().WorkerCount();
}

}  // namespace asyncsock
