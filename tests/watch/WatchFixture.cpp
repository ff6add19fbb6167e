/*
 * Builds the port watch that tests drive by hand. The scripted resolver is installed through
 * SetResolver on construction and removed last on destruction. The watch's tick timer is stopped
 * and its look-up and slot servers are created before any test runs. The helpers pump the event
 * loop until a condition holds or a time-out passes, and TickPDisable and OpenPorts do by direct
 * calls what the watch's timers would do.
 */
#include "watch/WatchFixture.h"

#include "net/Resolver.h"

#include <QTimer>

#include <algorithm>

WhenReady::WhenReady(std::function<bool()> condition, std::function<void()> action)
    : timer(std::make_unique<QTimer>()) {
    QObject::connect(timer.get(), &QTimer::timeout,
                     [this, condition = std::move(condition), action = std::move(action)] {
                         // done is set before action runs, so an event loop that action pumps
                         // inside itself cannot fire the action a second time.
                         if (!done && condition()) {
                             done = true;
                             timer->stop();
                             action();
                         }
                     });
    // The condition is polled every 5 ms until it first holds.
    timer->start(5);
}

WhenReady::~WhenReady() = default;

WatchFixture::WatchFixture() {
    SetResolver(resolver);
    watch.Listeners().StopTicking();
    watch.Listeners().CreateLookupServer();
    watch.Listeners().CreateSlotServers();
}

WatchFixture::~WatchFixture() {
    resolver->Release();  // a look-up left waiting would keep its worker alive
    SetResolver(nullptr);
}

PortSlot& WatchFixture::Assign(int index, const std::string& protocol) {
    PortSlot& slot = Slot(index);
    slot.port = std::to_string(FreeLoopbackPort());
    slot.protocol = protocol;
    return slot;
}

void WatchFixture::Ignore(const std::vector<std::string>& entries) {
    Configuration next = watch.CurrentConfiguration();
    // Writes over the first entries.size() places of the list, which must have at least that many;
    // later places keep their values.
    std::copy(entries.begin(), entries.end(), next.ignoreList.begin());
    watch.Apply(next);
}

bool WatchFixture::WaitForMessage(const std::string& message, std::chrono::milliseconds limit) {
    return PumpUntil([&] { return CountOf(message) > 0; }, limit);
}

bool WatchFixture::WaitForLines(std::size_t count, std::chrono::milliseconds limit) {
    return PumpUntil([&] { return view.logLines.size() >= count; }, limit);
}

std::vector<std::string> WatchFixture::MessagesFrom(std::size_t first) const {
    std::vector<std::string> all = Messages();
    // A first past the end is clamped to the size, which gives an empty vector.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
}

int WatchFixture::CountOf(const std::string& message) const {
    const std::vector<std::string> all = Messages();
    return static_cast<int>(std::count(all.begin(), all.end(), message));
}

bool WatchFixture::ServerCloses(TcpAttacker& attacker, std::chrono::milliseconds limit) {
    return PumpUntil([&] { return attacker.ServerClosed(); }, limit);
}

// StopTicking follows every tick, so the real timer stays still however the tick leaves it.
void WatchFixture::TickPDisable(int times) {
    for (int i = 0; i < times; ++i) {
        watch.Listeners().PDisableTimer();
        watch.Listeners().StopTicking();
    }
}

// The recorded lines, events and switch states are cleared, so a test sees only what comes after
// the ports opened.
void WatchFixture::OpenPorts() {
    watch.Listeners().OpenAllPorts();
    view.logLines.clear();
    view.events.clear();
    view.switchStates.clear();
}
