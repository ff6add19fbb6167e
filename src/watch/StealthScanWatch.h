// The watch's packet watcher for stealth probes: while stealth detection is on it runs a probe
// source (in this process, or through the capture helper), keeps its filter on the TCP ports
// open for connections, and hands each finding, posted from the source's thread, to the watch on
// the GUI thread. A capture that was refused is said once in the log and tried again only after
// detection was off.
#pragma once

#include "events/EventLog.h"
#include "sensors/ProbeSource.h"
#include "watch/SlotTable.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class StealthScanWatch : public QObject {
  public:
    using SourceMaker = std::function<std::unique_ptr<ProbeSource>(ProbeSource::FindingSink)>;
    using ProbeHandler = std::function<void(const ProbeFinding& probe)>;

    // Findings go to onProbe on the thread that made this object.
    StealthScanWatch(const WatchTables& tables, EventLog& log, ProbeHandler onProbe);
    // Stops the source first, so that nothing is posted any more; findings still on their way
    // are dropped with this object.
    ~StealthScanWatch() override;

    // Starts the packet watcher when wanted and not running (nor refused), stops it when not.
    void Apply(bool wanted);
    bool Running() const { return packetWatcher != nullptr; }
    // Where probe sources come from (MakeProbeSource unless given); tests give their own.
    void UseSourceMaker(SourceMaker maker) { makeSource = std::move(maker); }

    // The TCP ports open for connections now: what the packet watcher must look at.
    std::vector<std::uint16_t> OpenTcpPorts() const;
    // Gives the running packet watcher the open TCP ports when they differ from what it was
    // last told; called whenever they may have changed.
    void NoteOpenTcpPorts();

  private:
    const WatchTables& tables;
    EventLog& log;
    ProbeHandler onProbe;
    SourceMaker makeSource = MakeProbeSource;
    bool captureRefused = false;
    std::vector<std::uint16_t> toldTcpPorts;
    std::unique_ptr<ProbeSource> packetWatcher;
};
