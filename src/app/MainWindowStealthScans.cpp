// The main window's part in watching for stealth scans: it runs the packet watcher (in this
// process, or through the capture helper) while the stealthscans setting is on, keeps its
// filter on the ports open for connections, and posts each finding from the watcher's thread to
// the watch on the GUI thread.
#include "app/zbmu.h"

#include "sensors/ProbeSource.h"

#include <QMetaObject>

void TZBMain::ApplyStealthScanSetting() {
    if (!watch.tables.settings.stealthscans) {
        watch.OnOpenTcpPortsChanged = nullptr;
        packetWatcher.reset();
        packetCaptureRefused = false;
        return;
    }
    if (packetWatcher || packetCaptureRefused) {
        return;
    }
    // Runs on the watcher's thread: it only posts. A finding posted to a watch that is gone is
    // dropped by Qt.
    std::unique_ptr<ProbeSource> watcher = MakeProbeSource([this](const ProbeFinding& probe) {
        QMetaObject::invokeMethod(
            &watch, [this, probe] { watch.ProbeSeen(probe); }, Qt::QueuedConnection);
    });
    const std::string failure = watcher->Start(watch.OpenTcpPorts());
    if (!failure.empty()) {
        LogMessage("Stealth scan detection is off: " + failure);
        packetCaptureRefused = true;
        return;
    }
    packetWatcher = std::move(watcher);
    watch.OnOpenTcpPortsChanged = [this](const std::vector<std::uint16_t>& ports) {
        packetWatcher->SetPorts(ports);
    };
}
