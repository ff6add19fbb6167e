/*
 * Holds attacks in one line in arrival order, plus a side queue for each sender with a slow
 * look-up, and lets them out as names arrive. WithName records a new sender under a fresh look-up
 * number before asking SenderNames. Answered, Tick and GiveUp then move that sender's attacks into
 * the line, with the name or an empty one, and call Release, which runs named attacks from the
 * head. After each change to the senders, ArmTimer points the single-shot timer at the earliest
 * quick or limit deadline that is still due.
 */
#include "watch/WaitingAttacks.h"

#include "watch/SenderNames.h"

#include <algorithm>
#include <utility>
#include <vector>

WaitingAttacks::WaitingAttacks(SenderNames& names) : names(names) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(Clock::now()); });
}

void WaitingAttacks::WithName(const zembrik::IpAddress& sender, Work work) {
    if (const auto found = senders.find(sender); found != senders.end()) {
        Join(sender, found->second, std::move(work));
        return;
    }
    if (const std::optional<SenderName> kept = names.Find(sender)) {
        Add(sender, std::move(work), *kept);
        return;
    }
    // An address with no family, the wildcard address, or a new sender once maxLookups look-ups
    // run is never looked up; such attacks take an empty name in their turn.
    if (sender.Family() == AF_UNSPEC || sender.IsUnspecified() || senders.size() >= maxLookups) {
        Add(sender, std::move(work), {});
        return;
    }
    // Each look-up gets a new number, so Answered ignores an answer from an earlier look-up of a
    // sender whose entry was erased and made again.
    const std::uint64_t lookup = ++lastLookup;
    Sender& waiting = senders[sender];
    waiting.lookup = lookup;
    waiting.began = Clock::now();
    // The entry must exist before Resolve, because an answer given at once reaches Answered, which
    // finds the entry by address and number.
    Join(sender, waiting, std::move(work));
    ArmTimer();
    LookupsChanged();
    // May answer at once (no worker could take the look-up), which runs the work now.
    names.Resolve(
        sender, [this, sender, lookup](const SenderName& name) { Answered(sender, lookup, name); });
}

void WaitingAttacks::InTurn(const zembrik::IpAddress& sender, Work work) {
    if (const auto found = senders.find(sender); found != senders.end()) {
        Join(sender, found->second, std::move(work));
        return;
    }
    // With no look-up running, the kept name is used, or an empty one.
    Add(sender, std::move(work), names.Find(sender).value_or(SenderName{}));
}

void WaitingAttacks::Join(const zembrik::IpAddress& address, Sender& sender, Work work) {
    // Once given up, the sender's further attacks skip waiting and go out with an empty name in
    // their turn.
    if (sender.gaveUp) {
        Add(address, std::move(work), {});
        return;
    }
    if (sender.slow) {
        sender.aside.push_back(std::move(work));
    } else {
        line.push_back({address, std::move(work), std::nullopt});
    }
    // The 512th attack counted for one sender gives up on his name; otherwise a line longer than
    // 4096 turns every quick look-up slow and then releases what has reached the head.
    if (++sender.waiting >= maxWaitingPerSender) {
        GiveUp(address);
    } else if (line.size() > maxHeldUp) {
        StepAsideAll();
        Release();
    }
}

void WaitingAttacks::Add(const zembrik::IpAddress& address, Work work, const SenderName& name) {
    if (releasing && !InLine(address)) {
        // Caused by the attack going out now (a connection its lock-down closes reads out what
        // it still holds): told within it, as the close itself is.
        work(name);
        return;
    }
    line.push_back({address, std::move(work), name});
    if (line.size() > maxHeldUp) {
        StepAsideAll();
    }
    Release();
}

bool WaitingAttacks::InLine(const zembrik::IpAddress& address) const {
    return std::any_of(line.begin(), line.end(),
                       [&address](const Place& place) { return place.sender == address; });
}

void WaitingAttacks::Answered(const zembrik::IpAddress& address, std::uint64_t lookup,
                              const SenderName& name) {
    const auto found = senders.find(address);
    if (found == senders.end() || found->second.lookup != lookup) {
        return;
    }
    // The entry is erased before Release runs any work, so work that asks for this sender again
    // starts a new look-up instead of joining this finished one.
    Sender answered = std::move(found->second);
    senders.erase(found);
    if (!answered.gaveUp) {
        Name(address, answered, name);
    }
    Release();
    ArmTimer();
    LookupsChanged();
}

void WaitingAttacks::Name(const zembrik::IpAddress& address, Sender& sender,
                          const SenderName& name) {
    for (Place& place : line) {
        // Only places without a name wait for this look-up; anything added after giving up already
        // carries an empty name.
        if (!place.name && place.sender == address) {
            place.name = name;
        }
    }
    for (Work& work : sender.aside) {
        line.push_back({address, std::move(work), name});
    }
    sender.aside.clear();
    sender.waiting = 0;
}

void WaitingAttacks::StepAside(const zembrik::IpAddress& address, Sender& sender) {
    std::deque<Place> staying;
    for (Place& place : line) {
        // Named places stay where they are, keeping the line's order for every other sender.
        if (!place.name && place.sender == address) {
            sender.aside.push_back(std::move(place.work));
        } else {
            staying.push_back(std::move(place));
        }
    }
    line.swap(staying);
    sender.slow = true;
}

void WaitingAttacks::StepAsideAll() {
    for (auto& [address, sender] : senders) {
        if (!sender.slow && !sender.gaveUp) {
            StepAside(address, sender);
        }
    }
}

void WaitingAttacks::GiveUp(const zembrik::IpAddress& address) {
    const auto found = senders.find(address);
    if (found == senders.end() || found->second.gaveUp) {
        return;
    }
    // Naming with an empty name moves the attacks set aside back into the line before gaveUp makes
    // later attacks skip waiting.
    Name(address, found->second, {});
    found->second.gaveUp = true;
    ArmTimer();
    // Last: the work may change the table of senders.
    Release();
}

void WaitingAttacks::Tick(Clock::time_point now) {
    GiveUpOldestFirst([now](const Sender& sender) { return sender.began + lookupLimit <= now; });
    for (auto& [address, sender] : senders) {
        // A look-up begun at time t steps aside on the first tick at t + quickFor or later;
        // given-up senders are skipped because their attacks already went out.
        if (!sender.slow && !sender.gaveUp && sender.began + quickFor <= now) {
            StepAside(address, sender);
        }
    }
    Release();
    ArmTimer();
}

void WaitingAttacks::GiveUpAll() {
    GiveUpOldestFirst([](const Sender&) { return true; });
}

void WaitingAttacks::GiveUpOldestFirst(const std::function<bool(const Sender&)>& due) {
    std::vector<std::pair<Clock::time_point, zembrik::IpAddress>> given;
    for (const auto& [address, sender] : senders) {
        if (!sender.gaveUp && due(sender)) {
            given.emplace_back(sender.began, address);
        }
    }
    // Sorting by begin time lets the attacks of older look-ups enter the line first.
    std::sort(given.begin(), given.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [began, address] : given) {
        GiveUp(address);
    }
    ArmTimer();
}

void WaitingAttacks::Release() {
    // Work that adds to the line runs from here: the loop below takes it in its turn.
    if (releasing) {
        return;
    }
    releasing = true;
    // Stops at the first place without a name, so everything behind a quick look-up waits for it.
    while (!line.empty() && line.front().name) {
        // The place is popped before its work runs, because the work may add to the line.
        Place place = std::move(line.front());
        line.pop_front();
        place.work(*place.name);
    }
    releasing = false;
}

std::optional<WaitingAttacks::Clock::time_point> WaitingAttacks::OldestLookup() const {
    std::optional<Clock::time_point> oldest;
    for (const auto& [address, sender] : senders) {
        // Given-up senders count too, because their look-ups still run.
        if (!oldest || sender.began < *oldest) {
            oldest = sender.began;
        }
    }
    return oldest;
}

std::size_t WaitingAttacks::Waiting() const {
    std::size_t waiting = line.size();
    for (const auto& [address, sender] : senders) {
        waiting += sender.aside.size();
    }
    return waiting;
}

void WaitingAttacks::ArmTimer() {
    std::optional<Clock::time_point> next;
    for (const auto& [address, sender] : senders) {
        if (sender.gaveUp) {
            continue;
        }
        const Clock::time_point due =
            sender.slow ? sender.began + lookupLimit : sender.began + quickFor;
        if (!next || due < *next) {
            next = due;
        }
    }
    if (!next) {
        timer.stop();
        return;
    }
    // Rounded up so the timer never fires before the deadline; a deadline already past starts it
    // at 0 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    timer.start(std::max(left, std::chrono::milliseconds(0)));
}

void WaitingAttacks::LookupsChanged() {
    if (OnLookupsChanged) {
        OnLookupsChanged();
    }
}
