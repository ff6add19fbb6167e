#include "watch/StealthScanWatch.h"

#include "net/BasicServerSocket.h"

#include <QMetaObject>

#include <utility>

StealthScanWatch::StealthScanWatch(const WatchTables& tables, EventLog& log, ProbeHandler onProbe)
    : tables(tables), log(log), onProbe(std::move(onProbe)) {}

StealthScanWatch::~StealthScanWatch() {
    packetWatcher.reset();
}

void StealthScanWatch::Apply(bool wanted) {
    if (!wanted) {
        packetWatcher.reset();
        captureRefused = false;
        return;
    }
    if (packetWatcher || captureRefused) {
        return;
    }
    // Runs on the watcher's thread: it only posts. A finding posted to this object after it is
    // gone is dropped by Qt.
    std::unique_ptr<ProbeSource> watcher = makeSource([this](const ProbeFinding& probe) {
        QMetaObject::invokeMethod(
            this, [this, probe] { onProbe(probe); }, Qt::QueuedConnection);
    });
    const std::string failure = watcher->Start(OpenTcpPorts());
    if (!failure.empty()) {
        log.LogMessage("Stealth scan detection is off: " + failure);
        captureRefused = true;
        return;
    }
    packetWatcher = std::move(watcher);
}

std::vector<std::uint16_t> StealthScanWatch::OpenTcpPorts() const {
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < slotCount; ++i) {
        const PortSlot& slot = tables.slots[i];
        // Attacks find a slot by its port text, so only a port whose slot is found counts.
        if (IsOpenTcpSlot(slot) && FindSlot(tables.slots, slot.server->PortNumber(), "tcp") == i) {
            ports.push_back(slot.server->PortNumber());
        }
    }
    return ports;
}

void StealthScanWatch::NoteOpenTcpPorts() {
    std::vector<std::uint16_t> ports = OpenTcpPorts();
    if (ports != toldTcpPorts) {
        toldTcpPorts = std::move(ports);
        if (packetWatcher) {
            packetWatcher->SetPorts(toldTcpPorts);
        }
    }
}
