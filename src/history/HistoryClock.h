// The history's times as people and programs read them, in one zone: the local one (as the log
// window shows its times) or UTC throughout. People get seconds ("2026-12-14 01:03:11"), with the
// zone said once where it matters ("GMT+0100", as the log names it); programs get ISO 8601 with
// microseconds and the offset ("2026-12-14T01:03:11.657256+01:00", or "...Z" in UTC).
#pragma once

#include <cstdint>
#include <string>

class HistoryClock {
  public:
    enum class Zone { Local, Utc };

    explicit HistoryClock(Zone zone = Zone::Local) : zone(zone) {}

    Zone GetZone() const { return zone; }
    std::string PersonText(std::int64_t microseconds) const;
    std::string MachineText(std::int64_t microseconds) const;
    // The zone at a moment: "GMT" for UTC, else "GMT+hhmm" or "GMT-hhmm".
    std::string ZoneText(std::int64_t microseconds) const;
    // How far the zone's clock is ahead of UTC at a moment, in microseconds.
    std::int64_t OffsetMicroseconds(std::int64_t microseconds) const;

  private:
    Zone zone;
};
