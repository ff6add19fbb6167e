#include "history/HistoryCommand.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"

int PrintHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err) {
    HistoryReader reader(request.path);
    if (!reader.IsOpen()) {
        err << "zembrik: " << reader.Problem() << '\n';
        return 1;
    }
    try {
        QSqlQuery attacks = reader.Attacks(request.filter);
        WriteAttacks(attacks, request.format, out);
    } catch (const HistoryError& error) {
        err << "zembrik: the history in \"" << request.path << "\" could not be read ("
            << error.what() << ").\n";
        return 1;
    }
    out.flush();
    return 0;
}
