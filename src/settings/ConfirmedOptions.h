// Taking a confirmed working copy into the live tables: the step an "Ok" in the options dialog
// and a re-read of the settings file share. The listeners of changed slots are shut here; the
// caller opens them again with PortWatch::OpenChangedPorts.
#pragma once

#include "watch/EventLog.h"
#include "watch/SlotTable.h"

// Commits the working settings, gives every slot that uses the defaults the (new) default
// options, shuts the live listener of every changed slot that was listening (logging
// "Shutdown port ...") and commits the working slots.
void CommitConfirmedOptions(WatchTables& tables, EventLog& log);
