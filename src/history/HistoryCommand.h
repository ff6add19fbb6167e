// `zembrik --history`: prints part of the history from the file, read-only, and ends. It needs
// no display and works while the watching instance writes.
#pragma once

#include "history/HistoryExport.h"
#include "history/HistoryFilter.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

struct HistoryRequest {
    std::string path;
    HistoryFilter filter;
    HistoryFormat format = HistoryFormat::Table;
    std::optional<std::int64_t> limit{};  // only the newest this many
    HistoryClock clock{};                 // local time unless UTC is asked for
};

// The exit codes of --history (2 is the command line's own, for a request it refuses).
enum HistoryExit { historyPrinted = 0, historyUnreadable = 1, historyMissing = 3 };

// Prints the attacks asked for to out, oldest first; a history that cannot be read is said on
// err in one line. Returns historyPrinted (also when no attack matches), historyMissing when
// there is no history file or nothing was ever written to it, historyUnreadable otherwise.
int PrintHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err);
