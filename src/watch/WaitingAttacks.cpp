#include "watch/WaitingAttacks.h"

#include "watch/SenderNames.h"

#include <algorithm>
#include <utility>
#include <vector>

WaitingAttacks::WaitingAttacks(SenderNames& names) : names(names) {
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [this] { GiveUpLookupsBefore(Clock::now()); });
}

void WaitingAttacks::WithName(const zembrik::IpAddress& sender, Work work) {
    if (const auto found = senders.find(sender); found != senders.end()) {
        if (found->second.gaveUp) {
            work({});
            return;
        }
        found->second.waiting.push_back(std::move(work));
        if (found->second.waiting.size() >= maxWaitingPerSender) {
            GiveUp(sender);
        }
        return;
    }
    if (const std::optional<SenderName> kept = names.Find(sender)) {
        work(*kept);
        return;
    }
    if (sender.Family() == AF_UNSPEC || sender.IsUnspecified() || senders.size() >= maxLookups) {
        work({});
        return;
    }
    const std::uint64_t lookup = ++lastLookup;
    Sender& waiting = senders[sender];
    waiting.lookup = lookup;
    waiting.began = Clock::now();
    waiting.waiting.push_back(std::move(work));
    ArmLimit();
    LookupsChanged();
    // May answer at once (no worker could take the look-up), which runs the work now.
    names.Resolve(
        sender, [this, sender, lookup](const SenderName& name) { Answered(sender, lookup, name); });
}

void WaitingAttacks::InTurn(const zembrik::IpAddress& sender, Work work) {
    if (const auto found = senders.find(sender); found != senders.end() && !found->second.gaveUp) {
        found->second.waiting.push_back(std::move(work));
        if (found->second.waiting.size() >= maxWaitingPerSender) {
            GiveUp(sender);
        }
        return;
    }
    work(names.Find(sender).value_or(SenderName{}));
}

void WaitingAttacks::Answered(const zembrik::IpAddress& sender, std::uint64_t lookup,
                              const SenderName& name) {
    const auto found = senders.find(sender);
    if (found == senders.end() || found->second.lookup != lookup) {
        return;
    }
    RunWaiting(sender, name);
    senders.erase(sender);
    ArmLimit();
    LookupsChanged();
}

void WaitingAttacks::RunWaiting(const zembrik::IpAddress& sender, const SenderName& name) {
    // Looked up afresh each time: the work may add to this sender's line, and it may run
    // anything, so no reference into the table is kept across it.
    for (;;) {
        const auto found = senders.find(sender);
        if (found == senders.end() || found->second.waiting.empty()) {
            return;
        }
        Work work = std::move(found->second.waiting.front());
        found->second.waiting.pop_front();
        work(name);
    }
}

void WaitingAttacks::GiveUp(const zembrik::IpAddress& sender) {
    RunWaiting(sender, {});
    if (const auto found = senders.find(sender); found != senders.end()) {
        found->second.gaveUp = true;
    }
    ArmLimit();
}

void WaitingAttacks::GiveUpLookupsBefore(Clock::time_point now) {
    GiveUpOldestFirst([now](const Sender& sender) { return sender.began + lookupLimit <= now; });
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
    std::sort(given.begin(), given.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [began, address] : given) {
        GiveUp(address);
    }
    ArmLimit();
}

std::optional<WaitingAttacks::Clock::time_point> WaitingAttacks::OldestLookup() const {
    std::optional<Clock::time_point> oldest;
    for (const auto& [address, sender] : senders) {
        if (!oldest || sender.began < *oldest) {
            oldest = sender.began;
        }
    }
    return oldest;
}

std::size_t WaitingAttacks::Waiting() const {
    std::size_t waiting = 0;
    for (const auto& [address, sender] : senders) {
        waiting += sender.waiting.size();
    }
    return waiting;
}

void WaitingAttacks::ArmLimit() {
    std::optional<Clock::time_point> next;
    for (const auto& [address, sender] : senders) {
        if (!sender.gaveUp && (!next || sender.began < *next)) {
            next = sender.began;
        }
    }
    if (!next) {
        limit.stop();
        return;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*next + lookupLimit - Clock::now());
    limit.start(std::max(left, std::chrono::milliseconds(0)));
}

void WaitingAttacks::LookupsChanged() {
    if (OnLookupsChanged) {
        OnLookupsChanged();
    }
}
