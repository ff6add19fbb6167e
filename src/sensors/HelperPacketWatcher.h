// The packet watcher for a Zembrik without privilege: it starts the capture helper
// (zembrik-capture) with a clean environment and a socket, tells it the ports, and hands on the
// findings it sends back, read on a worker thread and checked as hostile input (a malformed
// message is dropped). The helper ends when this object closes the socket or when Zembrik ends.
#pragma once

#include "sensors/ProbeSource.h"

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

class HelperPacketWatcher : public ProbeSource {
  public:
    HelperPacketWatcher(std::string helperPath, FindingSink sink);
    // Lets the helper pass its last folded findings and end; kills it if it does not.
    ~HelperPacketWatcher() override;
    HelperPacketWatcher(const HelperPacketWatcher&) = delete;
    HelperPacketWatcher& operator=(const HelperPacketWatcher&) = delete;

    std::string Start(const std::vector<std::uint16_t>& ports) override;
    void SetPorts(const std::vector<std::uint16_t>& ports) override;

    pid_t HelperPid() const { return helper; }
    // Messages from the helper that were not well-formed, and dropped.
    int DroppedMessages() const { return dropped; }

  private:
    std::string Spawn();
    // Why the helper stopped before it could capture, from its exit status.
    std::string WhyEnded();
    void Run();
    void Stop();

    std::string helperPath;
    FindingSink sink;
    pid_t helper = -1;
    int exitStatus = 0;  // the helper's, once it ended
    int socket = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> dropped{0};
    std::thread reader;
};
