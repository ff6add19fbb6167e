// Whatever reports stealth probes to the watch: the packet watcher capturing in this process
// (when it holds the right to capture, as the system service does) or the capture helper
// (a desktop user's Zembrik, which holds no privilege). MakeProbeSource picks the one that fits.
#pragma once

#include "sensors/ProbeFinding.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProbeSource {
  public:
    // Runs on a worker thread: it must only post the finding to the GUI thread.
    using FindingSink = std::function<void(const ProbeFinding&)>;

    virtual ~ProbeSource() = default;
    // Starts capturing. Empty on success, otherwise why packets cannot be captured here and how
    // to change that, in words for the log; nothing runs then.
    virtual std::string Start(const std::vector<std::uint16_t>& ports) = 0;
    // Watches other ports from now on.
    virtual void SetPorts(const std::vector<std::uint16_t>& ports) = 0;
};

// In this process when it may capture itself, otherwise through the capture helper.
std::unique_ptr<ProbeSource> MakeProbeSource(ProbeSource::FindingSink sink);
