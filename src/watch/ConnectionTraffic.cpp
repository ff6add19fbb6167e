/*
 * Keeps one entry per accepted connection in a vector, found by the address its weak pointer locks
 * to; every method but HeldTooLong adds the entry on first mention. Reads pile up in untold, and
 * TakeFirstRead and TakeDue share lastLine, so a summary comes no sooner than one interval after
 * the connection's last line. Expired entries are pruned only when a new entry is added.
 */
#include "watch/ConnectionTraffic.h"

#include "net/SocketBase.h"

#include <algorithm>
#include <utility>

ConnectionTraffic::ConnectionTraffic(Clock::duration summaryInterval, Clock::duration longestHold)
    : summaryInterval(summaryInterval), longestHold(longestHold) {}

void ConnectionTraffic::Start(TSocketBase& connection, Clock::time_point now) {
    EntryOf(connection, now);
}

bool ConnectionTraffic::TakeFirstRead(TSocketBase& connection, Clock::time_point now) {
    Entry& entry = EntryOf(connection, now);
    if (entry.firstReadShown) {
        return false;
    }
    // Moving lastLine here means the first summary waits a full interval after the shown read.
    entry.firstReadShown = true;
    entry.lastLine = now;
    return true;
}

void ConnectionTraffic::Add(TSocketBase& connection, Reads reads) {
    Entry& entry = EntryOf(connection, Clock::now());
    entry.untold.bytes += reads.bytes;
    entry.untold.count += reads.count;
}

std::optional<ConnectionTraffic::Reads> ConnectionTraffic::TakeDue(TSocketBase& connection,
                                                                   Clock::time_point now) {
    Entry& entry = EntryOf(connection, now);
    // With a 1 s interval and a last line at 10.0 s, a call at 10.6 s leaves the reads untold; one
    // at 11.0 s takes them.
    if (now - entry.lastLine < summaryInterval) {
        return std::nullopt;
    }
    const std::optional<Reads> due = Take(entry);
    // lastLine moves only when something was told, so after a quiet spell the next read is told at
    // once.
    if (due) {
        entry.lastLine = now;
    }
    return due;
}

std::optional<ConnectionTraffic::Reads> ConnectionTraffic::TakeRest(TSocketBase& connection) {
    return Take(EntryOf(connection, Clock::now()));
}

bool ConnectionTraffic::HeldTooLong(TSocketBase& connection, Clock::time_point now) {
    // Find instead of EntryOf, so asking about an unknown connection adds nothing and answers
    // false.
    const Entry* entry = Find(connection);
    return entry != nullptr && now - entry->accepted >= longestHold;
}

ConnectionTraffic::Entry& ConnectionTraffic::EntryOf(TSocketBase& connection,
                                                     Clock::time_point now) {
    if (Entry* found = Find(connection)) {
        return *found;
    }
    // Released connections go first, so the list never holds more than the live ones.
    std::erase_if(entries, [](const Entry& entry) { return entry.connection.expired(); });
    entries.push_back({.connection = connection.weak_from_this(),
                       .accepted = now,
                       .lastLine = now,
                       .firstReadShown = false,
                       .untold = {}});
    return entries.back();
}

ConnectionTraffic::Entry* ConnectionTraffic::Find(const TSocketBase& connection) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&connection](const Entry& e) {
        // An expired pointer locks to null and never matches a live connection.
        return e.connection.lock().get() == &connection;
    });
    return found == entries.end() ? nullptr : &*found;
}

std::optional<ConnectionTraffic::Reads> ConnectionTraffic::Take(Entry& entry) {
    if (entry.untold.count == 0) {
        return std::nullopt;
    }
    // Returns the totals and zeroes them in one step; nothing is returned while count is zero.
    return std::exchange(entry.untold, Reads{});
}
