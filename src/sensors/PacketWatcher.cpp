#include "sensors/PacketWatcher.h"

#include "sensors/CaptureFilter.h"
#include "sensors/PacketCapture.h"
#include "sensors/ProbeClassifier.h"
#include "sensors/ProbeFolder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

// How often the worker looks at the clock when no packet comes: late handshakes and folded
// sums are reported at most this much later.
constexpr int pollMilliseconds = 100;

// Now on the clock of the capture's time stamps.
std::int64_t CaptureClockMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

PacketWatcher::PacketWatcher(FindingSink sink) : sink(std::move(sink)) {}

PacketWatcher::~PacketWatcher() {
    if (worker.joinable()) {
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
    if (!opened->IsOpen() || !opened->SetFilter(CaptureFilterFor(ports))) {
        return opened->Failure();
    }
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        return std::string("no event descriptor for the capture thread (") + std::strerror(errno) +
               ")";
    }
    capture = std::move(opened);
    // The filter installed here is in place; the worker installs only changed ones.
    worker = std::thread(&PacketWatcher::Run, this, ports);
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
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
    }
}

std::optional<std::vector<std::uint16_t>> PacketWatcher::TakeNewPorts() {
    std::lock_guard guard(lock);
    return std::exchange(newPorts, std::nullopt);
}

void PacketWatcher::Run(const std::vector<std::uint16_t>& ports) {
    using Clock = std::chrono::steady_clock;
    ProbeFolder folder(sink);
    ProbeClassifier classifier([&](const ProbeFinding& probe) { folder.Add(probe, Clock::now()); });
    classifier.SetPorts(ports);
    pollfd waits[2] = {{capture->FileDescriptor(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (!stopping) {
        if (std::optional<std::vector<std::uint16_t>> changed = TakeNewPorts()) {
            // A refused filter keeps the previous one; the ports it names are still checked by
            // the watch before anything is reported.
            if (capture->SetFilter(CaptureFilterFor(*changed))) {
                classifier.FilterChanged(CaptureClockMicroseconds());
            }
            classifier.SetPorts(*changed);
        }
        if (poll(waits, 2, pollMilliseconds) < 0 && errno != EINTR) {
            break;
        }
        if (waits[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = read(wakeFd, &count, sizeof count);
        }
        if (capture->ReadAvailable(
                [&](const TcpSegment& segment) { classifier.Feed(segment, Clock::now()); }) < 0) {
            break;
        }
        classifier.Expire(Clock::now());
        folder.Flush(Clock::now());
    }
    folder.FlushAll();
}
