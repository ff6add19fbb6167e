// The port watch: everything the main window owns for watching ports — the slot tables, the
// event log, the attack counter and the watch timers with their tick handlers. It reaches the
// window only through WatchView, so it runs (and is tested) without any widget.
#pragma once

#include "watch/EventLog.h"
#include "watch/SlotTable.h"
#include "watch/WatchView.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <string_view>

class PortWatch : public QObject {
    Q_OBJECT
  public:
    explicit PortWatch(WatchView& view);
    ~PortWatch() override;

    void LogMessage(std::string_view message) { eventLog.LogMessage(message); }

    // "Clear stats boxes".
    void ClearStats();

    // The spare server used only for host-name look-ups, and one server per slot; nothing
    // listens yet.
    void CreateLookupServer();
    void CreateSlotServers();

    // Listener management.
    void OpenAllPorts();
    void CloseAllPorts();
    // The on/off switch was clicked; checked is its new state.
    void PortSnifferClick(bool checked);

    // Tick handlers; tests call them directly instead of waiting for the timers.
    void ServerResetTimer();

    WatchTables tables;
    EventLog eventLog;

    std::int32_t attackCount = 0;
    std::int32_t switchClicks = 0;
    std::int32_t lookupSeconds = 0;
    bool scanLockout = false;
    bool blankShown = false;

    QTimer ServerReset;  // 50000 ms, clears the on/off click counter
    QTimer PDisable;     // 1000 ms, counts down disabled ports and held connections
    QTimer Alarm;        // 1000 ms while flashing the tray icon
    QTimer DNSLookup;    // 10000 ms while a host-name look-up waits

  private:
    WatchView& view;
};
