// How long the event loop stays busy, for benchmarks: with ZEMBRIK_TURN_PROBE set in the
// environment (read once, at start), a timer repeating every few milliseconds notes how late
// each tick comes, which is how long the loop was held by something else, and once a second
// writes the longest lateness of that second to standard error as
// "turn probe: at T longest L" (T the monotonic clock at the end of the second, L the
// lateness, both in milliseconds). Without the variable nothing runs.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class TurnProbe : public QObject {
  public:
    // A running probe when the environment asks for one, otherwise none.
    static std::unique_ptr<TurnProbe> StartIfAsked();

    TurnProbe();

  private:
    using Clock = std::chrono::steady_clock;

    void Tick();

    QTimer timer;
    Clock::time_point lastTick;
    Clock::time_point secondStart;
    Clock::duration longest{};
};
