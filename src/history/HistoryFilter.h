// What part of the history to show: a time range, a sender, a port, a kind, proven or claimed
// senders. The window, its
// charts, the exports and the command line all select through it, so they always agree.
#pragma once

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct HistoryFilter {
    std::optional<std::int64_t> fromMicroseconds{};  // inclusive
    std::optional<std::int64_t> toMicroseconds{};    // exclusive
    // An address or range ("192.0.2.0/24", "2001:db8::/64"), or else a part of the sender's
    // address or name.
    std::string sender{};
    std::optional<std::uint16_t> port{};
    std::string kind{};  // "connection", "datagram" or "probe"; empty: every kind
    // Only attacks whose sender is proven (true) or only claimed (false); empty: both.
    std::optional<bool> senderProven{};
};

// A condition for a WHERE clause with its values in order; "1" when it selects everything.
struct SqlCondition {
    QString sql;
    QVariantList values;
};

// The filter on the attacks table.
SqlCondition AttackCondition(const HistoryFilter& filter);
// The filter on the incidents table: incidents that overlap the time range and hold an attack
// of the sender, port and kind asked for.
SqlCondition IncidentCondition(const HistoryFilter& filter);

// A starting time as the command line takes it: an age ("90m", "24h", "7d") before now, or a
// UTC date ("2026-12-01") or date and time ("2026-12-01T08:30", "2026-12-01 08:30:15").
std::optional<std::int64_t> ParseSince(std::string_view text, std::int64_t nowMicroseconds);

// The time as the history prints it: UTC, ISO 8601, with microseconds.
std::string TimeText(std::int64_t microseconds);

std::int64_t NowMicroseconds();
