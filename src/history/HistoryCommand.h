// `zembrik --history`: prints part of the history from the file, read-only, and ends. It needs
// no display and works while the watching instance writes.
#pragma once

#include "history/HistoryExport.h"
#include "history/HistoryFilter.h"

#include <ostream>
#include <string>

struct HistoryRequest {
    std::string path;
    HistoryFilter filter;
    HistoryFormat format = HistoryFormat::Table;
};

// Prints the attacks asked for to out, oldest first; a history that cannot be read is said on
// err. The exit code: 0, or 1 when the history could not be read.
int PrintHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err);
