// What each accepted connection has sent. A connection's first read gets its own "Data: " line;
// what follows is only added up and told at most once a second, so one connection cannot grow
// the log without limit however it sends. Connections held longer than a bound are named for
// closing. Entries are weak: a connection that has been released drops out by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TSocketBase;

class ConnectionTraffic {
  public:
    using Clock = std::chrono::steady_clock;

    // The reads a connection made since its last line, and their bytes.
    struct Reads {
        std::uint64_t bytes = 0;
        std::uint64_t count = 0;
    };

    ConnectionTraffic(Clock::duration summaryInterval, Clock::duration longestHold);

    // A connection accepted at now.
    void Start(TSocketBase& connection, Clock::time_point now);
    // True the first time it is asked for a connection: its first read is shown in full.
    bool TakeFirstRead(TSocketBase& connection, Clock::time_point now);
    void Add(TSocketBase& connection, Reads reads);
    // The reads not yet told, when the last line of the connection is at least the summary
    // interval old; they are then taken.
    std::optional<Reads> TakeDue(TSocketBase& connection, Clock::time_point now);
    // The reads not yet told, whatever their age, at the connection's end.
    std::optional<Reads> TakeRest(TSocketBase& connection);
    // Whether the connection was accepted at least the longest hold before now.
    bool HeldTooLong(TSocketBase& connection, Clock::time_point now);

  private:
    struct Entry {
        std::weak_ptr<TSocketBase> connection;
        Clock::time_point accepted;
        Clock::time_point lastLine;
        bool firstReadShown = false;
        Reads untold;
    };

    Entry& EntryOf(TSocketBase& connection, Clock::time_point now);
    Entry* Find(const TSocketBase& connection);
    static std::optional<Reads> Take(Entry& entry);

    Clock::duration summaryInterval;
    Clock::duration longestHold;
    std::vector<Entry> entries;
};
