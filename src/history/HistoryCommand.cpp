/*
 * Runs a read-only history query for the command line: opens the file, reads every matching attack
 * or only the newest limit of them, writes them in the requested format, and turns each failure
 * into one line on err and an exit code.
 */
#include "history/HistoryCommand.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"

int PrintHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err) {
    HistoryReader reader(request.path);
    if (!reader.IsOpen()) {
        err << "zembrik: " << reader.Problem() << '\n';
        // A missing file or one never written gives historyMissing; any other open failure gives
        // historyUnreadable.
        return reader.IsMissing() ? historyMissing : historyUnreadable;
    }
    try {
        QSqlQuery attacks = request.limit ? reader.NewestAttacks(request.filter, *request.limit)
                                          : reader.Attacks(request.filter);
        WriteAttacks(attacks, request.format, out, request.clock);
    } catch (const HistoryError& error) {
        err << "zembrik: the history in \"" << request.path << "\" could not be read ("
            << error.what() << ").\n";
        return historyUnreadable;
    }
    out.flush();
    return historyPrinted;
}
