// The watch configuration and per-port run-time state: 50 port slots, the general settings with
// the default port options, and the ignore fragments. A slot's index (0 to 49) is its identity
// everywhere; a slot is unassigned exactly when its port text is "0".
#pragma once

#include "watch/ShortString.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TBasicServerSocket;

constexpr int slotCount = 50;
constexpr int ignoreListSize = 50;

struct PortSlot {
    TBasicServerSocket* server = nullptr;  // owned by the main window, not by the slot
    ShortString port{"0"};                 // decimal text as typed; "0" = unassigned
    ShortString protocol{"tcp"};           // only the exact text "tcp" means TCP
    // The slot's own port options; a slot using the defaults holds a copy of them.
    bool disable = false;
    bool copyaddress = false;
    bool flashicon = false;
    bool playsound = false;
    bool ddelink = false;
    std::uint16_t disablesecs = 0;
    std::string soundfile;
    bool usedefaults = true;
    bool changed = false;  // edited in the options dialog; its listener must be (re)opened
    // Run-time state.
    bool disabled = false;
    bool active = false;
    std::int32_t disableSecondsLeft = 0;
    bool holding = false;
    std::int32_t holdSecondsLeft = 0;
    ShortString peerAddress;
    ShortString peerHostName;

    bool IsAssigned() const { return port.View() != "0"; }
};

using SlotTable = std::array<PortSlot, slotCount>;

struct AppSettings {
    bool savewindowpos = false;
    bool runminimized = false;
    bool usesystray = false;
    bool stayontop = false;
    bool killportscan = false;
    // Watch for half-open and stealth probes where the system permits packet capture.
    bool stealthscans = true;
    // Raise a desktop notification for attacks (rate-limited).
    bool notify = true;
    // Where events are also written as JSON lines; empty writes none.
    std::string eventsfile;
    // Where the metrics file for the node exporter's textfile collector is written; empty writes
    // none.
    std::string metricsdir;
    // Where alerts are posted; empty posts none.
    std::string webhookurl;
    // One header line sent with every alert, such as "Authorization: Bearer ..."; empty: none.
    std::string webhookheader;
    // The receiver's kind: "json" (a generic JSON object), "ntfy" or "slack" (also Mattermost).
    std::string webhookformat = "json";
    // A file of CA certificates trusted for the receiver besides the system's; empty: none.
    std::string webhookcafile;
    // Default port options.
    bool defdisable = false;
    bool defcopyaddress = false;
    bool defddelink = false;
    bool defplaysound = false;
    bool defflashicon = false;
    std::string defsoundfile;
    std::uint16_t defdisablesecs = 60;
    std::string defddeservicename = "mirc";
    // Saved main window position; meaningful only with savewindowpos.
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
    bool changed = false;  // a general setting with a run-time effect changed in the dialog
};

// Fragments filled from entry 0; an empty entry ends the list for matching.
using IgnoreList = std::array<std::string, ignoreListSize>;

// The lowest slot whose port text is the plain decimal of port and whose protocol text equals
// protocol exactly, or -1.
int FindSlot(const SlotTable& table, std::uint16_t port, std::string_view protocol);

// Copies the default port options of settings into the slot's option fields, by name.
void ApplyDefaults(PortSlot& slot, const AppSettings& settings);

// The live tables and the working copy edited by the options dialog. They start as a store with
// no data would leave them: every slot unassigned, using the default options.
struct WatchTables {
    WatchTables();

    SlotTable slots;
    AppSettings settings;
    SlotTable workingSlots;
    AppSettings workingSettings;
    IgnoreList ignoreList;
};

// Live tables into the working copy, whole records.
void TakeWorkingCopy(WatchTables& tables);
// The two halves of the reverse copy; the options dialog runs them at different steps.
void CommitWorkingSettings(WatchTables& tables);
// Only the configuration comes back: attacks and timers keep changing the live run-time state
// (disabled ports and their countdowns, held connections, peers) while the dialog is open, and
// the working copy's older state would leave a port refusing connections with no countdown.
void CommitWorkingSlots(WatchTables& tables);
inline void CommitWorkingCopy(WatchTables& tables) {
    CommitWorkingSettings(tables);
    CommitWorkingSlots(tables);
}

// True when the default options or any slot (assigned or not) want the chat-client link.
bool DdeLinkWanted(const WatchTables& tables);
