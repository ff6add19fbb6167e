// The event about a slot's port (ready, closed, disabled, an error): its number and protocol,
// for the event sinks, whoever reports it (the listeners, the attack road).
#pragma once

#include "events/WatchEvent.h"
#include "watch/SlotTable.h"

WatchEvent PortEvent(EventKind kind, const PortSlot& slot);
