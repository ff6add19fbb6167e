/*
 * Maps each event kind to the fixed lower-case name written for it, and says which kinds are
 * counted as attacks; both are pure functions of the kind alone.
 */
#include "events/WatchEvent.h"

std::string_view EventName(EventKind kind) {
    switch (kind) {
        case EventKind::Connection:
            return "connection";
        case EventKind::Data:
            return "data";
        case EventKind::Disconnect:
            return "disconnect";
        case EventKind::Datagram:
            return "datagram";
        case EventKind::Probe:
            return "probe";
        case EventKind::DatagramsUnseen:
            return "datagrams_unseen";
        case EventKind::AttacksFolded:
            return "attacks_folded";
        case EventKind::Scan:
            return "scan";
        case EventKind::Lockdown:
            return "lockdown";
        case EventKind::PortDisabled:
            return "port_disabled";
        case EventKind::PortReady:
            return "port_ready";
        case EventKind::PortClosed:
            return "port_closed";
        case EventKind::PortError:
            return "port_error";
        case EventKind::ConnectionTimeout:
            return "connection_timeout";
        case EventKind::Start:
            return "start";
        case EventKind::Stop:
            return "stop";
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer,
    // since every named kind returns above.
    return "unknown";
}

bool IsAttack(EventKind kind) {
    // Probe counts as an attack alongside Connection and Datagram; every other kind does not,
    // including the Data and Disconnect that follow an attacker's connection.
    return kind == EventKind::Connection || kind == EventKind::Datagram || kind == EventKind::Probe;
}
