// One event as the port watch hands it to the sinks: what happened, the text of its log line and
// the same facts as separate fields, so a sink never has to take a line apart again.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

enum class EventKind {
    Connection,         // an accepted TCP connection (an attack)
    Data,               // what a sender sent
    Disconnect,         // the end of an attacker's connection
    Datagram,           // a UDP datagram (an attack)
    Probe,              // a half-open, FIN, NULL or Xmas probe (an attack; folded ones counted)
    DatagramsUnseen,    // datagrams drained unreported behind one, or dropped by the system
    AttacksFolded,      // attacks of one second past the log's bound, summed in one line
    Scan,               // a port scan was recognised
    Lockdown,           // every port shut after a scan
    PortDisabled,       // one port shut for its seconds
    PortReady,          // a port listens (again)
    PortClosed,         // a port was shut down
    PortError,          // a port could not be opened, and why
    ConnectionTimeout,  // a silent connection was dropped
    Start,              // the program started watching
    Stop,               // the program stopped
};

// The event's name in the journal and the events file: "connection", "port_ready", ...
std::string_view EventName(EventKind kind);

// Connections and datagrams are the events counted as attacks.
bool IsAttack(EventKind kind);

// What the desktop does about an attack besides its line, from the slot's options. The watch's
// own sinks act on it (the last-attacker box, the chat command, the alarm); the outputs that
// write events ignore it: they have `reactions`.
struct AttackAlarm {
    std::string lastAttacker{};  // shown in the last-attacker box; empty: the box stays as it is
    std::string chatCommand{};   // sent through the chat-client link; empty: none
    bool copy = false;           // what the last-attacker box shows goes to the clipboard
    bool sound = false;
    std::string soundFile{};
    bool flash = false;  // the tray icon flashes
};

struct WatchEvent {
    EventKind kind = EventKind::Start;
    std::time_t time = 0;
    // The log line's message, escaped as the log shows it, without the time stamp.
    std::string text{};
    // The sender as the log shows it; empty when unknown or when the sender has no name.
    std::string senderAddress{};
    std::string senderName{};
    std::uint16_t senderPort = 0;   // 0: unknown
    std::uint16_t watchedPort = 0;  // 0: the event concerns no single port
    std::string protocol{};         // "tcp", "udp" or empty
    // What the sender sent, escaped as the log shows it, on the events that carry it.
    std::optional<std::string> data{};
    // The attack count after this event.
    std::int32_t attackCount = 0;
    // The same moment as time, to the microsecond, so the history keeps the order of a burst.
    std::int64_t timeMicroseconds = 0;
    // On a probe: its kind, "half-open", "fin", "null", "xmas", "ack", "maimon", "odd-flags" or
    // "fragmented".
    std::string probeKind{};
    // How many attacks an attack event stands for: a folded probe line counts every probe in it.
    std::uint32_t foldedCount = 1;
    // An attack past the log's bound for its second: counted, kept in the history and the
    // metrics, but without a line in the log, the journal or the events file (an AttacksFolded
    // line sums it).
    bool unlogged = false;
    // What the watch did about an attack, comma-separated in a fixed order: "disable", "copy",
    // "sound", "flash", "chat"; empty when it only logged it.
    std::string reactions{};
    // Which rule of the port-scan guard recognised a scan, on a scan event: "held-ports" or
    // "sender-ports".
    std::string scanRule{};
    // On an attack, its data and close, a scan and a lock-down: whether the sender's address is
    // proven (a completed TCP handshake) or only claimed (a datagram, a probe, and a scan or
    // lock-down that rests on them). Empty on events that have no sender.
    std::optional<bool> senderProven{};
    // On a scan and its lock-down: the watched ports that made the scan, "21/tcp, 22/tcp, 53/udp".
    std::string scanPorts{};
    AttackAlarm alarm{};
};
