#include "history/HistoryFilter.h"

#include "history/StoredAddress.h"

#include <QDateTime>
#include <QTimeZone>

#include <charconv>
#include <chrono>

namespace {

constexpr std::int64_t microsecondsPerSecond = 1000 * 1000;

// A LIKE pattern that matches text anywhere, with the pattern's own characters taken literally.
QString ContainsPattern(const std::string& text) {
    QString escaped = QString::fromStdString(text);
    escaped.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
    return '%' + escaped + '%';
}

void And(SqlCondition& condition, const QString& sql, const QVariantList& values = {}) {
    condition.sql += condition.sql.isEmpty() ? sql : " AND " + sql;
    condition.values += values;
}

// The addresses of range in the column. IPv4 addresses are stored mapped into IPv6, between the
// ends of the IPv6 ranges that cover ::ffff:0:0/96, and are no part of those ranges.
void AndInRange(SqlCondition& condition, const QString& column,
                const zembrik::AddressRange& range) {
    const StoredRange stored = StoredRangeOf(range);
    And(condition, column + " BETWEEN ? AND ?", {stored.low, stored.high});
    const StoredRange ipv4 =
        StoredRangeOf(zembrik::AddressRange::Around(zembrik::IpAddress::FromIpv4(0), 0));
    if (range.Network().Family() == AF_INET6 && stored.low <= ipv4.low &&
        ipv4.high <= stored.high) {
        And(condition, column + " NOT BETWEEN ? AND ?", {ipv4.low, ipv4.high});
    }
}

// The sender, port and kind tests on the attacks table, whose columns the incidents' test
// reaches through a sub-query; an address range the incidents test on their own column.
SqlCondition AttackDetails(const HistoryFilter& filter, const QString& prefix,
                           bool withAddressRange = true) {
    SqlCondition condition;
    if (!filter.sender.empty()) {
        if (const auto range = zembrik::AddressRange::Parse(filter.sender)) {
            if (withAddressRange) {
                AndInRange(condition, prefix + "address", *range);
            }
        } else {
            const QString pattern = ContainsPattern(filter.sender);
            And(condition,
                "(" + prefix + "address_text LIKE ? ESCAPE '\\' OR " + prefix +
                    "name LIKE ? ESCAPE '\\')",
                {pattern, pattern});
        }
    }
    if (filter.port) {
        And(condition, prefix + "port = ?", {*filter.port});
    }
    if (!filter.kind.empty()) {
        And(condition, prefix + "kind = ?", {QString::fromStdString(filter.kind)});
    }
    if (filter.senderProven) {
        And(condition, prefix + "sender_proven = ?", {*filter.senderProven ? 1 : 0});
    }
    return condition;
}

}  // namespace

SqlCondition AttackCondition(const HistoryFilter& filter) {
    SqlCondition condition;
    if (filter.fromMicroseconds) {
        And(condition, "time_us >= ?", {QVariant::fromValue<qint64>(*filter.fromMicroseconds)});
    }
    if (filter.toMicroseconds) {
        And(condition, "time_us < ?", {QVariant::fromValue<qint64>(*filter.toMicroseconds)});
    }
    const SqlCondition details = AttackDetails(filter, "");
    if (!details.sql.isEmpty()) {
        And(condition, details.sql, details.values);
    }
    if (condition.sql.isEmpty()) {
        condition.sql = "1";
    }
    return condition;
}

SqlCondition IncidentCondition(const HistoryFilter& filter) {
    SqlCondition condition;
    if (filter.fromMicroseconds) {
        And(condition, "last_us >= ?", {QVariant::fromValue<qint64>(*filter.fromMicroseconds)});
    }
    if (filter.toMicroseconds) {
        And(condition, "first_us < ?", {QVariant::fromValue<qint64>(*filter.toMicroseconds)});
    }
    // An incident holds one sender's address: a range is tested on it without a sub-query.
    if (const auto range = zembrik::AddressRange::Parse(filter.sender)) {
        AndInRange(condition, "address", *range);
    }
    const SqlCondition details = AttackDetails(filter, "a.", false);
    if (!details.sql.isEmpty()) {
        And(condition,
            "EXISTS (SELECT 1 FROM attacks a WHERE a.incident = incidents.id AND " + details.sql +
                ")",
            details.values);
    }
    if (condition.sql.isEmpty()) {
        condition.sql = "1";
    }
    return condition;
}

std::optional<std::int64_t> ParseSince(std::string_view text, std::int64_t nowMicroseconds) {
    if (text.size() >= 2) {
        const char unit = text.back();
        const std::string_view digits = text.substr(0, text.size() - 1);
        std::int64_t amount = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), amount);
        const std::int64_t seconds = unit == 'm'   ? 60
                                     : unit == 'h' ? 3600
                                     : unit == 'd' ? 86400
                                                   : 0;
        if (error == std::errc() && end == digits.data() + digits.size() && seconds > 0 &&
            amount >= 0 && amount < 100000) {
            return nowMicroseconds - amount * seconds * microsecondsPerSecond;
        }
    }
    // A date and time are UTC, which has no gap and no fold: read apart from the local zone,
    // they name one moment even where local clocks skip or repeat an hour.
    const QString date = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QDate day = QDate::fromString(date.left(10), "yyyy-MM-dd");
    if (!day.isValid()) {
        return std::nullopt;
    }
    QTime time(0, 0);
    if (date.size() > 10) {
        const QString clock = date.mid(11);
        time = QTime::fromString(clock, clock.size() == 5 ? "HH:mm" : "HH:mm:ss");
        if ((date[10] != 'T' && date[10] != ' ') || !time.isValid()) {
            return std::nullopt;
        }
    }
    return QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

std::string TimeText(std::int64_t microseconds) {
    const std::int64_t seconds =
        microseconds >= 0 ? microseconds / microsecondsPerSecond
                          : -((-microseconds + microsecondsPerSecond - 1) / microsecondsPerSecond);
    const std::int64_t fraction = microseconds - seconds * microsecondsPerSecond;
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    return time.toString("yyyy-MM-dd'T'HH:mm:ss").toStdString() + "." +
           QString("%1").arg(fraction, 6, 10, QChar('0')).toStdString() + "Z";
}

std::int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
