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
      classifier([this](const ProbeFinding& probe) { folder.Add(probe, Clock::now()); }) {
    classifier.SetPorts(ports);
}

void CaptureLoop::SetPorts(const std::vector<std::uint16_t>& ports) {
    if (capture.SetFilter(CaptureFilterFor(ports))) {
        classifier.FilterChanged(CaptureClockMicroseconds());
    }
    classifier.SetPorts(ports);
}

bool CaptureLoop::Turn(int callerFd, bool& callerReady) {
    pollfd waits[2] = {{capture.FileDescriptor(), POLLIN, 0}, {callerFd, POLLIN, 0}};
    if (poll(waits, 2, pollMilliseconds) < 0 && errno != EINTR) {
        return false;
    }
    callerReady = (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (capture.ReadAvailable(
            [&](const TcpSegment& segment) { classifier.Feed(segment, Clock::now()); }) < 0) {
        return false;
    }
    classifier.Expire(Clock::now());
    folder.Flush(Clock::now());
    return true;
}
