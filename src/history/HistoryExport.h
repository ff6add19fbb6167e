// Attacks written out for people and other programs: an aligned table for a terminal, CSV and
// JSON. The command line and the window's export write through the same functions. Names and
// data were chosen by the senders: no control character reaches a terminal, and no CSV cell
// starts like a spreadsheet formula.
#pragma once

#include <QSqlQuery>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

enum class HistoryFormat { Table, Csv, Json };

// "table", "csv" or "json".
std::optional<HistoryFormat> ParseHistoryFormat(std::string_view text);

// Writes every row of an attacks query (HistoryReader::Attacks) and returns how many.
std::int64_t WriteAttacks(QSqlQuery& attacks, HistoryFormat format, std::ostream& out);
