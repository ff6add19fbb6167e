// Attacks waiting for their sender's name, and for their turn. Attacks go out in the order they
// arrived, across senders, as long as look-ups are quick; a slow reverse zone (chosen by the
// attacker) holds up nobody but its sender for long:
// - an attack goes out once it has its sender's name and every attack that arrived before it
//   went out, except those of senders whose look-up is slow;
// - a look-up is slow once it has run quickLookup: from then on its sender's attacks wait in a
//   line of his own, and those behind them go on;
// - look-ups run concurrently, but at most maxLookups at a time; the attacks of a new sender
//   beyond that go without a name, in their turn;
// - a sender's attacks wait at most lookupLimit, and at most maxWaitingPerSender of them wait;
//   past either bound they go without a name, and so does everything he sends until his
//   look-up is over;
// - a sender's attacks go out in the order they arrived, whatever happens;
// - GiveUpAll lets every waiting attack go, without a name where it has none, for the
//   program's end.
// An attack is handed over as work that takes the name; the work must hold everything it needs
// (it runs after its socket may be gone).
#pragma once

#include "address/IpAddress.h"
#include "watch/LookupProgress.h"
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
    // A look-up that answers within this holds up the attacks that came after its own; the
    // status bar keeps quiet about it too.
    static constexpr std::chrono::milliseconds quickLookup = LookupProgress::slowLookupDelay;
    // As long as one try of the system's resolver: a name that takes longer is seldom coming.
    static constexpr std::chrono::seconds lookupLimit{5};
    // Bounds the memory one sender's flood can take while his look-up runs.
    static constexpr std::size_t maxWaitingPerSender = 512;
    // Bounds the attacks held up behind quick look-ups: past it, those look-ups count as slow.
    static constexpr std::size_t maxHeldUp = 4096;

    explicit WaitingAttacks(SenderNames& names);
    WaitingAttacks(const WaitingAttacks&) = delete;
    WaitingAttacks& operator=(const WaitingAttacks&) = delete;

    // Tests that must not depend on the machine's speed give look-ups longer to count as quick.
    void SetQuickLookup(std::chrono::milliseconds quick) { quickFor = quick; }

    // Runs the work with the sender's name in its turn, looking the name up when it is not kept.
    void WithName(const zembrik::IpAddress& sender, Work work);
    // Runs the work in its turn with the name the sender's waiting attacks get (or the name kept
    // when none wait); never starts a look-up.
    void InTurn(const zembrik::IpAddress& sender, Work work);

    // The look-ups' tick: a look-up that began quickLookup or more before now holds up only its
    // sender from now on, and one that began lookupLimit or more before now lets its sender's
    // attacks go without a name. Tests call it with a time of their choosing.
    void Tick(Clock::time_point now);
    // Lets every waiting attack go, without a name where it has none: in the order they arrived,
    // then those of slow look-ups in the order the look-ups began.
    void GiveUpAll();

    // When the oldest look-up still running began, whether attacks wait for it or not.
    std::optional<Clock::time_point> OldestLookup() const;
    std::size_t RunningLookups() const { return senders.size(); }
    // The attacks not yet gone out.
    std::size_t Waiting() const;

    // Called whenever a look-up begins or ends.
    std::function<void()> OnLookupsChanged;

  private:
    // An attack's place in the line.
    struct Place {
        zembrik::IpAddress sender;
        Work work;
        // None while the sender's quick look-up runs.
        std::optional<SenderName> name;
    };
    // A sender whose look-up runs.
    struct Sender {
        std::uint64_t lookup = 0;  // tells a late answer of an earlier look-up from this one's
        Clock::time_point began;
        std::size_t waiting = 0;  // his attacks waiting for the name, in the line or aside
        // His attacks waiting for the name once the look-up is slow, out of the line.
        std::deque<Work> aside;
        bool slow = false;
        // The attacks went out without a name; the look-up still runs.
        bool gaveUp = false;
    };

    // Adds an attack of a sender whose look-up runs.
    void Join(const zembrik::IpAddress& address, Sender& sender, Work work);
    // Adds an attack whose name is known to the line; one that an attack going out causes, of
    // a sender with nothing in the line, goes out at once.
    void Add(const zembrik::IpAddress& address, Work work, const SenderName& name);
    bool InLine(const zembrik::IpAddress& address) const;
    void Answered(const zembrik::IpAddress& address, std::uint64_t lookup, const SenderName& name);
    // Gives the name to every attack of the sender that waits for it; those aside join the line.
    void Name(const zembrik::IpAddress& address, Sender& sender, const SenderName& name);
    void StepAside(const zembrik::IpAddress& address, Sender& sender);
    void StepAsideAll();
    void GiveUp(const zembrik::IpAddress& address);
    void GiveUpOldestFirst(const std::function<bool(const Sender&)>& due);
    // Runs the attacks at the head of the line that have their names, also those that join
    // meanwhile.
    void Release();
    void ArmTimer();
    void LookupsChanged();

    SenderNames& names;
    // In the order they arrived: attacks that wait for a quick look-up, and those behind them.
    std::deque<Place> line;
    std::unordered_map<zembrik::IpAddress, Sender, zembrik::IpAddressHash> senders;
    std::uint64_t lastLookup = 0;
    std::chrono::milliseconds quickFor = quickLookup;
    bool releasing = false;
    QTimer timer;
};
