// Attacks waiting for their sender's name. A sender whose name is kept is served at once; any
// other sender's attacks wait in a line of his own while his look-up runs, so a slow reverse zone
// (chosen by the attacker) holds up nobody but him, and never for long:
// - look-ups run concurrently, but at most maxLookups at a time; the attacks of a new sender
//   beyond that are reported at once without a name;
// - a sender's attacks wait at most lookupLimit, and at most maxWaitingPerSender of them wait;
//   past either bound his line is reported without a name, and so is everything he sends until
//   his look-up is over;
// - a sender's attacks are reported in the order they arrived, whatever happens;
// - GiveUpAll reports every waiting attack without a name, for the program's end.
// An attack is handed over as work that takes the name; the work must hold everything it needs
// (it runs after its socket may be gone).
#pragma once

#include "address/IpAddress.h"
#include "watch/SenderLookup.h"

#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

class SenderNames;

class WaitingAttacks {
  public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void(const SenderName& sender)>;

    // Look-ups of the watch running at once: two of the look-up workers stay free for the rest
    // of the program however many senders hang.
    static constexpr std::size_t maxLookups = 6;
    // As long as one try of the system's resolver: a name that takes longer is seldom coming.
    static constexpr std::chrono::seconds lookupLimit{5};
    // Bounds the memory one sender's flood can take while his look-up runs.
    static constexpr std::size_t maxWaitingPerSender = 512;

    explicit WaitingAttacks(SenderNames& names);
    WaitingAttacks(const WaitingAttacks&) = delete;
    WaitingAttacks& operator=(const WaitingAttacks&) = delete;

    // Runs the work with the sender's name, looking it up when it is not kept.
    void WithName(const zembrik::IpAddress& sender, Work work);
    // Runs the work after the sender's waiting attacks, with the name they get (or the name kept
    // when none wait); never starts a look-up.
    void InTurn(const zembrik::IpAddress& sender, Work work);

    // The limit's tick: reports without a name the attacks of every sender whose look-up began
    // lookupLimit or more before now. Tests call it with a time of their choosing.
    void GiveUpLookupsBefore(Clock::time_point now);
    // Reports every waiting attack without a name, senders in the order their look-ups began.
    void GiveUpAll();

    // When the oldest look-up still running began, whether attacks wait for it or not.
    std::optional<Clock::time_point> OldestLookup() const;
    std::size_t RunningLookups() const { return senders.size(); }
    std::size_t Waiting() const;

    // Called whenever a look-up begins or ends.
    std::function<void()> OnLookupsChanged;

  private:
    struct Sender {
        std::uint64_t lookup = 0;  // tells a late answer of an earlier look-up from this one's
        Clock::time_point began;
        std::deque<Work> waiting;
        // The attacks went out without a name; the look-up still runs.
        bool gaveUp = false;
    };

    void Answered(const zembrik::IpAddress& sender, std::uint64_t lookup, const SenderName& name);
    // Runs the sender's waiting work in order with the name, also work that joins meanwhile.
    void RunWaiting(const zembrik::IpAddress& sender, const SenderName& name);
    void GiveUp(const zembrik::IpAddress& sender);
    void GiveUpOldestFirst(const std::function<bool(const Sender&)>& due);
    void ArmLimit();
    void LookupsChanged();

    SenderNames& names;
    std::unordered_map<zembrik::IpAddress, Sender, zembrik::IpAddressHash> senders;
    std::uint64_t lastLookup = 0;
    QTimer limit;
};
