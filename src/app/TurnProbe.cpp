/*
 * Measures how long the event loop is held by comparing each tick's arrival with the previous one.
 * The timer is asked to tick every 5 ms, so anything beyond 5 ms between ticks is time the loop
 * spent elsewhere. Tick keeps the largest such excess and, once a second has passed since the last
 * report, prints it and starts a new second from zero.
 */
#include "app/TurnProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::chrono::milliseconds tickInterval(5);
constexpr std::chrono::seconds reportInterval(1);

double Milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

std::unique_ptr<TurnProbe> TurnProbe::StartIfAsked() {
    return std::getenv("ZEMBRIK_TURN_PROBE") != nullptr ? std::make_unique<TurnProbe>() : nullptr;
}

TurnProbe::TurnProbe() : lastTick(Clock::now()), secondStart(lastTick) {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(tickInterval);
    connect(&timer, &QTimer::timeout, this, &TurnProbe::Tick);
    timer.start();
}

void TurnProbe::Tick() {
    const Clock::time_point now = Clock::now();
    // Example: ticks 12 ms apart add 7 ms of lateness. An early tick gives a negative excess,
    // which never wins because longest starts at zero.
    longest = std::max(longest, now - lastTick - Clock::duration(tickInterval));
    lastTick = now;
    if (now - secondStart >= reportInterval) {
        std::fprintf(stderr, "turn probe: at %.1f longest %.2f\n",
                     Milliseconds(now.time_since_epoch()), Milliseconds(longest));
        std::fflush(stderr);
        secondStart = now;
        longest = {};
    }
}
