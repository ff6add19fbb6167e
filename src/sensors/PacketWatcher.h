// The packet watcher: a worker thread that captures the TCP segments of the watched ports,
// classifies them and hands each (folded) finding to a sink. The worker touches nothing but its
// own capture, classifier and folder; the sink runs on the worker and must only post the finding
// to the GUI thread. The watched ports can change at any time from the GUI thread.
#pragma once

#include "sensors/ProbeFinding.h"
#include "sensors/ProbeSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CaptureLoop;
class PacketCapture;

class PacketWatcher : public ProbeSource {
  public:
    explicit PacketWatcher(FindingSink sink);
    // Stops the worker; findings still folded are passed first.
    ~PacketWatcher() override;
    PacketWatcher(const PacketWatcher&) = delete;
    PacketWatcher& operator=(const PacketWatcher&) = delete;

    // Opens the capture and starts the worker. Empty on success, otherwise why packets cannot
    // be captured here (no permission, no "any" device, ...); nothing runs then.
    std::string Start(const std::vector<std::uint16_t>& ports) override;
    // The worker installs the new filter at once.
    void SetPorts(const std::vector<std::uint16_t>& ports) override;

  private:
    void Run();
    void Wake() const;
    // The ports set since the worker last looked, if any.
    std::optional<std::vector<std::uint16_t>> TakeNewPorts();

    FindingSink sink;
    std::unique_ptr<PacketCapture> capture;
    // Made before the worker starts, so its filter is in place when Start returns.
    std::unique_ptr<CaptureLoop> loop;
    int wakeFd = -1;  // an eventfd: ports changed or stop
    std::mutex lock;
    std::optional<std::vector<std::uint16_t>> newPorts;  // under lock
    std::atomic<bool> stopping{false};
    std::thread worker;
};
