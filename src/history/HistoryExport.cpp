/*
 * Writes the rows of an attacks query as an aligned table, CSV or JSON. For the table and CSV,
 * Fields turns each row into eleven strings in the order of columns. WriteTableRow then pads them
 * and replaces control characters, and WriteCsvRow quotes them and guards formula-like starts.
 * JSON instead builds one object per row, keeping numbers and nulls as such and adding the sender
 * port and incident, which the other two formats leave out. WriteAttacks writes the header or
 * opening bracket, walks the query forward once, reports progress, and checks the query's error
 * after the loop, so a failure part-way throws instead of looking like the end.
 */
#include "history/HistoryExport.h"

#include "history/HistoryError.h"
#include "history/HistoryFilter.h"
#include "history/HistoryReader.h"

#include <nlohmann/json.hpp>

#include <QSqlError>
#include <QVariant>

#include <array>
#include <iomanip>
#include <string>

namespace {

// How often WriteAttacks tells its progress.
constexpr std::int64_t progressRows = 4096;

// A width is only a minimum for setw: a longer field is written whole and pushes the rest of its
// row right.
struct Column {
    const char* title;
    int width;  // in the table; the last column is not padded
};

// The order here is the order of Fields' result and of the title row; adding a column means
// changing both together.
constexpr std::array<Column, 11> columns{{{"time", 27},
                                          {"kind", 10},
                                          {"probe", 9},
                                          {"sender", 39},
                                          {"name", 30},
                                          {"port", 5},
                                          {"protocol", 8},
                                          {"count", 6},
                                          {"reactions", 20},
                                          {"proven", 6},
                                          {"data", 0}}};

// Whether the sender is proven: "yes", "no", or nothing where the history does not know.
std::string ProvenText(const QVariant& proven) {
    // A null proven becomes an empty cell rather than "no", so a sender the history knows nothing
    // about is not shown as claimed.
    return proven.isNull() ? "" : (proven.toBool() ? "yes" : "no");
}

// The row's fields as text, in the order of columns.
std::array<std::string, columns.size()> Fields(const QSqlQuery& row, const HistoryClock& clock,
                                               HistoryFormat format) {
    // A null value becomes an empty string here, unlike JsonRow, which keeps it as null.
    const auto text = [&row](int column) { return row.value(column).toString().toStdString(); };
    const std::int64_t time = row.value(attackTime).toLongLong();
    // Only the table uses the person-readable time; CSV and JSON get the machine text so other
    // programs can parse it.
    return {format == HistoryFormat::Table ? clock.PersonText(time) : clock.MachineText(time),
            text(attackKind),
            text(attackProbeKind),
            text(attackAddress),
            text(attackName),
            text(attackPort),
            text(attackProtocol),
            text(attackCount),
            text(attackReactions),
            ProvenText(row.value(attackSenderProven)),
            text(attackData)};
}

// Control characters (the watch stores none, but the file may have been changed) become '?'.
std::string Printable(std::string text) {
    // Works byte by byte: UTF-8 sequences use only bytes of 0x80 and above, so names in other
    // scripts pass through unchanged.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

// The apostrophe is added before the quoting test: "=1+2" becomes "'=1+2", "a,b" becomes
// "\"a,b\"", and a "b" becomes "\"a \"\"b\"\"\"", with inner quotes doubled.
std::string CsvCell(std::string text) {
    // A leading =, +, - or @ makes spreadsheets run the cell as a formula.
    if (!text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos) {
        text.insert(0, "'");
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

void WriteTableRow(const std::array<std::string, columns.size()>& fields, std::ostream& out) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string field = Printable(fields[i]);
        if (i + 1 == columns.size()) {
            out << field << '\n';
        } else {
            // std::left stays set on the stream, so it holds for the following fields too.
            out << std::left << std::setw(columns[i].width) << field << ' ';
        }
    }
}

// Cells are not passed through Printable; CR and LF in a cell instead make CsvCell quote it, which
// keeps the cell whole. Each row ends with CRLF.
void WriteCsvRow(const std::array<std::string, columns.size()>& fields, std::ostream& out) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        out << (i == 0 ? "" : ",") << CsvCell(fields[i]);
    }
    out << "\r\n";
}

nlohmann::json JsonRow(const QSqlQuery& row, const HistoryClock& clock) {
    nlohmann::json object;
    const auto text = [&row](int column) -> nlohmann::json {
        const QVariant value = row.value(column);
        return value.isNull() ? nlohmann::json(nullptr)
                              : nlohmann::json(value.toString().toStdString());
    };
    object["time"] = clock.MachineText(row.value(attackTime).toLongLong());
    object["kind"] = text(attackKind);
    object["probe_kind"] = text(attackProbeKind);
    object["sender"] = text(attackAddress);
    object["name"] = text(attackName);
    // A null port becomes 0 here, not null.
    object["sender_port"] = row.value(attackSenderPort).toInt();
    object["port"] = row.value(attackPort).toInt();
    object["protocol"] = text(attackProtocol);
    object["count"] = row.value(attackCount).toLongLong();
    object["reactions"] = text(attackReactions);
    const QVariant proven = row.value(attackSenderProven);
    object["sender_proven"] =
        proven.isNull() ? nlohmann::json(nullptr) : nlohmann::json(proven.toBool());
    object["data"] = text(attackData);
    object["incident"] = row.value(attackIncident).toLongLong();
    return object;
}

}  // namespace

// Exact and case-sensitive: "CSV" or "Table" gives nullopt.
std::optional<HistoryFormat> ParseHistoryFormat(std::string_view text) {
    if (text == "table") {
        return HistoryFormat::Table;
    }
    if (text == "csv") {
        return HistoryFormat::Csv;
    }
    if (text == "json") {
        return HistoryFormat::Json;
    }
    return std::nullopt;
}

std::int64_t WriteAttacks(QSqlQuery& attacks, HistoryFormat format, std::ostream& out,
                          const HistoryClock& clock,
                          const std::function<void(std::int64_t rows)>& progress) {
    std::array<std::string, columns.size()> titles;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        titles[i] = columns[i].title;
    }
    if (format == HistoryFormat::Table) {
        // People read the table's times in one zone, said once.
        titles[0] += " (" + clock.ZoneText(NowMicroseconds()) + ")";
        WriteTableRow(titles, out);
    } else if (format == HistoryFormat::Csv) {
        WriteCsvRow(titles, out);
    } else {
        out << "[";
    }
    std::int64_t rows = 0;
    while (attacks.next()) {
        if (format == HistoryFormat::Table) {
            WriteTableRow(Fields(attacks, clock, format), out);
        } else if (format == HistoryFormat::Csv) {
            WriteCsvRow(Fields(attacks, clock, format), out);
        } else {
            // The separator comes before each row, so two rows give "[\n{…},\n{…}\n]\n" and no
            // rows give "[]\n". The replace handler turns invalid UTF-8 into U+FFFD instead of
            // throwing part-way through the output.
            out << (rows == 0 ? "\n" : ",\n")
                << JsonRow(attacks, clock)
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        ++rows;
        // Reports at 4096, 8192, …; the final partial count is heard only through the return
        // value.
        if (progress && rows % progressRows == 0) {
            progress(rows);
        }
    }
    // next() returns false both at the end and on a failure; only lastError tells them apart.
    if (attacks.lastError().isValid()) {
        throw HistoryError(attacks.lastError().databaseText().toStdString());
    }
    if (format == HistoryFormat::Json) {
        out << (rows == 0 ? "]\n" : "\n]\n");
    }
    return rows;
}
