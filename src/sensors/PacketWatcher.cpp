/*
 * Runs a CaptureLoop on a worker thread that an eventfd wakes, either to take a new port list or
 * to stop. Start opens and filters the capture on the calling thread, and only then starts the
 * worker. SetPorts stores the list under the mutex and then wakes the worker.
 */
#include "sensors/PacketWatcher.h"

#include "sensors/CaptureFilter.h"
#include "sensors/CaptureLoop.h"
#include "sensors/PacketCapture.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

PacketWatcher::PacketWatcher(FindingSink sink) : sink(std::move(sink)) {}

PacketWatcher::~PacketWatcher() {
    if (worker.joinable()) {
        // stopping is set before the wake, so the worker sees it when it next checks its loop
        // condition.
        stopping = true;
        Wake();
        worker.join();
    }
    if (wakeFd >= 0) {
        close(wakeFd);
    }
}

std::string PacketWatcher::Start(const std::vector<std::uint16_t>& ports) {
    auto opened = std::make_unique<PacketCapture>();
    // On failure nothing is kept and wakeFd stays -1, so the destructor has nothing to join or
    // close.
    if (!opened->IsOpen() || !opened->SetFilter(CaptureFilterFor(ports))) {
        return opened->Failure();
    }
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        return std::string("no event descriptor for the capture thread (") + std::strerror(errno) +
               ")";
    }
    capture = std::move(opened);
    // The loop narrows the filter to this host's addresses now: installing a filter drops what
    // the capture holds, so doing it on the worker would lose segments sent once Start returned.
    loop = std::make_unique<CaptureLoop>(*capture, sink, ports);
    worker = std::thread(&PacketWatcher::Run, this);
    return {};
}

void PacketWatcher::SetPorts(const std::vector<std::uint16_t>& ports) {
    {
        std::lock_guard guard(lock);
        newPorts = ports;
    }
    Wake();
}

void PacketWatcher::Wake() const {
    const std::uint64_t one = 1;
    if (wakeFd >= 0) {
        // Several wakes before the worker reads add up in the eventfd counter, and one read drains
        // them all.
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
    }
}

std::optional<std::vector<std::uint16_t>> PacketWatcher::TakeNewPorts() {
    std::lock_guard guard(lock);
    return std::exchange(newPorts, std::nullopt);
}

void PacketWatcher::Run() {
    while (!stopping) {
        // Only the latest list survives: each SetPorts replaces newPorts, and exchange empties it.
        if (std::optional<std::vector<std::uint16_t>> changed = TakeNewPorts()) {
            loop->SetPorts(*changed);
        }
        bool woken = false;
        if (!loop->Turn(wakeFd, woken)) {
            break;
        }
        if (woken) {
            // Reading resets the counter to zero, so the next turn waits again until another Wake.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = read(wakeFd, &count, sizeof count);
        }
    }
    // Finish runs whether the loop ended by stopping or because Turn returned false.
    loop->Finish();
}
