/*
 * Runs the capture one turn at a time. Each turn polls the capture, the caller's descriptor and
 * the address monitor. Segments then go to the classifier, whose findings enter the folder stamped
 * with the steady clock. Address changes reinstall the kernel filter, and each accepted filter is
 * reported to the classifier at wall-clock time, the clock that the capture's time stamps use.
 */
#include "sensors/CaptureLoop.h"

#include "sensors/CaptureFilter.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How often a turn looks at the clock when no packet comes: late handshakes and folded sums
// are reported at most this much later.
constexpr int pollMilliseconds = 100;

// Now on the clock of the capture's time stamps.
std::int64_t CaptureClockMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

CaptureLoop::CaptureLoop(PacketCapture& capture, FindingSink sink,
                         const std::vector<std::uint16_t>& ports)
    : capture(capture),
      folder(std::move(sink)),
      monitor(own),
      classifier([this](const ProbeFinding& probe) { folder.Add(probe, Clock::now()); }, own),
      ports(ports) {
    // The filter is narrowed only once this host's addresses are known; until then the capture
    // keeps the ports-only filter it was given.
    classifier.SetPorts(ports);
    if (!own.Empty()) {
        InstallFilter();
    }
}

void CaptureLoop::InstallFilter() {
    if (capture.SetFilter(CaptureFilterFor(ports, own.Networks()))) {
        // Only a filter the capture accepted is reported; a refused one leaves the classifier's
        // view unchanged.
        classifier.FilterChanged(CaptureClockMicroseconds());
    }
}

void CaptureLoop::SetPorts(const std::vector<std::uint16_t>& newPorts) {
    ports = newPorts;
    InstallFilter();
    classifier.SetPorts(ports);
}

bool CaptureLoop::Turn(int callerFd, bool& callerReady) {
    pollfd waits[3] = {{capture.FileDescriptor(), POLLIN, 0},
                       {callerFd, POLLIN, 0},
                       {monitor.FileDescriptor(), POLLIN, 0}};
    // An interrupted poll goes on to read, expire and flush, just as a timeout does.
    if (poll(waits, 3, pollMilliseconds) < 0 && errno != EINTR) {
        return false;
    }
    callerReady = (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (waits[2].revents != 0 && monitor.ReadNotices()) {
        InstallFilter();
    }
    if (capture.ReadAvailable(
            [&](const TcpSegment& segment) { classifier.Feed(segment, Clock::now()); }) < 0) {
        return false;
    }
    // Expiry and flushing run on every turn, even without packets, which bounds how late a report
    // comes by pollMilliseconds.
    classifier.Expire(Clock::now());
    folder.Flush(Clock::now());
    return true;
}
