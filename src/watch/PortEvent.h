// The event about one slot's port (ready, closed, disabled, an error): its number and protocol.
#pragma once

#include "events/WatchEvent.h"
#include "watch/SlotTable.h"

WatchEvent PortEvent(EventKind kind, const PortSlot& slot);
