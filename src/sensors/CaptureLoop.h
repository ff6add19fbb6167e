// The work of a running capture, shared by the in-process packet watcher and the capture
// helper: each turn waits briefly for packets (or for the caller's own descriptor), feeds the
// segments to the classifier, reports late handshakes and passes the folded findings on. It keeps
// this host's addresses current (AddressMonitor) for the classifier and the filter.
#pragma once

#include "sensors/AddressMonitor.h"
#include "sensors/OwnAddresses.h"
#include "sensors/PacketCapture.h"
#include "sensors/ProbeClassifier.h"
#include "sensors/ProbeFinding.h"
#include "sensors/ProbeFolder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CaptureLoop {
  public:
    using FindingSink = std::function<void(const ProbeFinding&)>;

    // The capture's filter must already select the ports; the loop narrows it to this host's
    // addresses once it has read them.
    CaptureLoop(PacketCapture& capture, FindingSink sink, const std::vector<std::uint16_t>& ports);
    CaptureLoop(const CaptureLoop&) = delete;
    CaptureLoop& operator=(const CaptureLoop&) = delete;

    // Installs the filter for new ports. A refused filter keeps the previous one; the ports it
    // names are still checked by the watch before anything is reported.
    void SetPorts(const std::vector<std::uint16_t>& ports);
    // Why this host's addresses cannot be followed, or nothing. Without them nothing counts.
    const std::string& AddressFailure() const { return monitor.Failure(); }
    // One turn. False when the capture failed (its Failure() says why). callerReady tells
    // whether callerFd became readable (or hung up) meanwhile.
    bool Turn(int callerFd, bool& callerReady);
    // Passes every folded sum, as when the capture stops.
    void Finish() { folder.FlushAll(); }

  private:
    void InstallFilter();

    PacketCapture& capture;
    ProbeFolder folder;
    OwnAddresses own;
    AddressMonitor monitor;
    ProbeClassifier classifier;
    std::vector<std::uint16_t> ports;
};
