// What an event becomes in the systemd journal: one "NAME=value" field per fact. Values from the
// network go into fields of their own and are never joined into another field, so a sender
// cannot forge a field by what it sends or how its name reads.
#pragma once

#include "events/WatchEvent.h"

#include <string>
#include <vector>

// The syslog priority of an event: warning for attacks and scans, notice for shut ports, error
// for ports that cannot open, info for the rest.
int JournalPriority(EventKind kind);

// MESSAGE, PRIORITY, SYSLOG_IDENTIFIER and the ZEMBRIK_* fields; a fact the event does not
// have (no sender, no port) gives no field.
std::vector<std::string> JournalFields(const WatchEvent& event);
