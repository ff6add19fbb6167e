// The watch's live tables: the 50 port slots with their run-time state, the general settings
// and the ignore entries the watch runs with. What is configured is in config/; the slots add
// their listeners and run-time state to it.
#pragma once

#include "config/AppSettings.h"
#include "config/IgnoreList.h"
#include "config/PortConfiguration.h"
#include "config/ShortString.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TBasicServerSocket;

struct PortSlot : PortConfiguration {
    TBasicServerSocket* server = nullptr;  // owned by the main window, not by the slot
    // Run-time state.
    bool disabled = false;
    bool active = false;
    std::int32_t disableSecondsLeft = 0;
    bool holding = false;
    std::int32_t holdSecondsLeft = 0;
    ShortString peerAddress;
    ShortString peerHostName;
};

using SlotTable = std::array<PortSlot, slotCount>;

// The slot watching the local port with the protocol that an attack arrived on, or -1. A socket
// without a handle reports port 0, which finds no slot.
int FindAttackedSlot(const SlotTable& slots, std::uint16_t localPort, std::string_view protocol);

// A TCP slot whose listener takes connections now; only such a port's probes are attacks.
bool IsOpenTcpSlot(const PortSlot& slot);

// The live tables. They start as a store with no data would leave them: every slot unassigned,
// using the default options.
struct WatchTables {
    WatchTables();

    SlotTable slots;
    AppSettings settings;
    IgnoreList ignoreList;
};

// True when the default options or any slot (assigned or not) want the chat-client link.
bool DdeLinkWanted(const WatchTables& tables);
