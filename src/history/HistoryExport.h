// Attacks written out for people and other programs: an aligned table for a terminal, CSV and
// JSON. The command line and the window's export write through the same functions. Names and
// data were chosen by the senders: no control character reaches a terminal, and no CSV cell
// starts like a spreadsheet formula.
#pragma once

#include "history/HistoryClock.h"

#include <QSqlQuery>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

enum class HistoryFormat { Table, Csv, Json };

// "table", "csv" or "json".
std::optional<HistoryFormat> ParseHistoryFormat(std::string_view text);

// Writes every row of an attacks query (HistoryReader::Attacks) and returns how many. Times are
// the clock's: for people in the table, ISO 8601 with the offset in CSV and JSON. progress, when
// given, hears the number written every few thousand rows. A query that fails on the way (a
// damaged file, or a statement stopped from another thread) throws HistoryError.
std::int64_t WriteAttacks(QSqlQuery& attacks, HistoryFormat format, std::ostream& out,
                          const HistoryClock& clock = HistoryClock(),
                          const std::function<void(std::int64_t rows)>& progress = {});
