// The watch configuration and per-port run-time state: 50 port slots, the general settings with
// the default port options, and the ignore fragments. A slot's index (0 to 49) is its identity
// everywhere; a slot is unassigned exactly when its port text is "0". A slot's configuration is
// a value of its own, so that a configuration can be read and edited apart from the running
// slots and then committed to them.
#pragma once

#include "watch/ShortString.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TBasicServerSocket;

constexpr int slotCount = 50;
constexpr int ignoreListSize = 50;

// What the settings file and the options dialog say about one slot.
struct PortConfiguration {
    ShortString port{"0"};        // decimal text as typed; "0" = unassigned
    ShortString protocol{"tcp"};  // only the exact text "tcp" means TCP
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

    bool IsAssigned() const { return port.View() != "0"; }
    // True when the port text is the plain decimal of port and the protocol text is protocol
    // exactly: the only form in which attacks find their slot.
    bool Holds(std::uint16_t port, std::string_view protocol) const;
};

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

struct AppSettings {
    bool savewindowpos = false;
    bool runminimized = false;
    bool usesystray = false;
    bool stayontop = false;
    bool killportscan = false;
    // The port-scan guard's sender rule: a sender that touches scanports distinct watched ports
    // within scanseconds is scanning; 0 ports turns the rule off.
    std::int32_t scanports = 3;
    std::int32_t scanseconds = 60;
    // Claimed senders (datagrams and probes, whose source address anyone can forge) feed the
    // port-scan guard too: off, only connections can make a scan that shuts the ports.
    bool scanunproven = false;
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
    // The name alerts give this machine beside its host name; empty: the host name alone.
    std::string machinename;
    // Whether attacks are kept in the history; off, the file is left as it is, neither written
    // nor removed.
    bool history = true;
    // The attack history's file; empty: the default place (history/HistoryLocation.h).
    std::string historyfile;
    // Attacks older than this many days leave the history; 0 keeps them all.
    std::int32_t historydays = 90;
    // The oldest attacks leave the history while it takes more than this; 0 sets no limit.
    std::int32_t historymaxmb = 256;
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

// The lowest slot of a table of running slots or of slot configurations that holds port over
// protocol, or -1.
template <typename Slots>
int FindSlot(const Slots& table, std::uint16_t port, std::string_view protocol) {
    for (int i = 0; i < slotCount; ++i) {
        if (table[i].Holds(port, protocol)) {
            return i;
        }
    }
    return -1;
}

// The slot watching the local port with the protocol that an attack arrived on, or -1. A socket
// without a handle reports port 0, which finds no slot.
int FindAttackedSlot(const SlotTable& slots, std::uint16_t localPort, std::string_view protocol);

// A TCP slot whose listener takes connections now; only such a port's probes are attacks.
bool IsOpenTcpSlot(const PortSlot& slot);

// Copies the default port options of settings into the slot's option fields, by name.
void ApplyDefaults(PortConfiguration& slot, const AppSettings& settings);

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
