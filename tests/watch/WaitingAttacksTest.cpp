// Attacks waiting for their sender's name and their turn: attacks go out in the order they
// arrived while look-ups are quick, a slow reverse zone holds up only its own sender, a sender's
// attacks keep their order, and every bound (look-ups at once, the limit, the attacks one sender
// may have waiting, the program's end) lets the attacks go without a name.
#include "watch/WaitingAttacks.h"

#include "watch/SenderNames.h"
#include "watch/WatchFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Parses a dotted loopback address. Every text passed in is written in the tests themselves.
zembrik::IpAddress A(const std::string& text) {
    return zembrik::IpAddress::Parse(text).value();
}

class WaitingAttacksTest : public WatchFixture {
  protected:
    // This runs before waiting and names are destroyed, so held look-ups end while they still
    // exist; the base fixture releases only after those members are gone.
    ~WaitingAttacksTest() override { resolver->Release(); }

    // Work that notes its tag with the name it ran with ("-" for none).
    WaitingAttacks::Work Note(const std::string& tag) {
        // Each run is logged as "tag=name", or "tag=-" without a name, so one vector comparison
        // checks both the order and who got a name.
        return [this, tag](const SenderName& sender) {
            ran.push_back(tag + "=" + (sender.shown.empty() ? "-" : sender.shown));
        };
    }

    // names is declared before waiting, which is built from it, so it is built first and destroyed
    // last.
    SenderNames names;
    WaitingAttacks waiting{names};
    std::vector<std::string> ran;
};

TEST_F(WaitingAttacksTest, ASlowSenderHoldsUpOnlyHimselfAndKeepsHisOrder) {
    resolver->AddHost("127.0.0.2", "slow.example");
    resolver->AddHost("127.0.0.3", "quick.example");
    resolver->HoldAddress("127.0.0.2");
    waiting.WithName(A("127.0.0.2"), Note("slow1"));
    waiting.InTurn(A("127.0.0.2"), Note("slow1-data"));
    waiting.WithName(A("127.0.0.2"), Note("slow2"));
    waiting.WithName(A("127.0.0.3"), Note("quick1"));
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 1; }));
    waiting.WithName(A("127.0.0.3"), Note("quick2"));
    EXPECT_EQ(ran, (std::vector<std::string>{"quick1=quick.example", "quick2=quick.example"}));
    EXPECT_EQ(waiting.Waiting(), 3u);
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"quick1=quick.example", "quick2=quick.example",
                                             "slow1=slow.example", "slow1-data=slow.example",
                                             "slow2=slow.example"}));
    EXPECT_EQ(waiting.RunningLookups(), 0u);
}

// With a one-minute quick limit every look-up counts as quick, so all five wait behind the held
// first sender. That includes c1, which has a kept name, and b1, whose answer came first. The
// default address runs as "-" in its turn.
TEST_F(WaitingAttacksTest, WhileLookUpsAreQuickAttacksGoOutInTheOrderTheyCame) {
    waiting.SetQuickLookup(1min);  // however slow the machine, these look-ups count as quick
    resolver->AddHost("127.0.0.2", "first.example");
    resolver->AddHost("127.0.0.3", "second.example");
    resolver->HoldAddress("127.0.0.2");
    names.Keep(A("127.0.0.4"), SenderNameFrom("kept.example", true));
    waiting.WithName(A("127.0.0.2"), Note("a1"));
    waiting.WithName(A("127.0.0.3"), Note("b1"));
    waiting.WithName(A("127.0.0.4"), Note("c1"));
    waiting.InTurn(A("127.0.0.2"), Note("a2"));
    waiting.WithName(zembrik::IpAddress{}, Note("nobody"));
    ASSERT_TRUE(PumpUntil([&] { return waiting.RunningLookups() == 1; }))
        << "the second sender's look-up answers first";
    EXPECT_TRUE(ran.empty()) << "all wait for the first sender's name";
    EXPECT_EQ(waiting.Waiting(), 5u);
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"a1=first.example", "b1=second.example",
                                             "c1=kept.example", "a2=first.example", "nobody=-"}));
}

TEST_F(WaitingAttacksTest, ASlowLookUpStepsAsideAndItsSenderComesLaterInHisOwnOrder) {
    const auto quick = 2s;  // the real timer stays out of the way
    waiting.SetQuickLookup(quick);
    resolver->HoldAddress("127.0.0.2");
    names.Keep(A("127.0.0.3"), SenderNameFrom("kept.example", true));
    waiting.WithName(A("127.0.0.2"), Note("slow1"));
    const auto began = *waiting.OldestLookup();
    waiting.WithName(A("127.0.0.3"), Note("quick1"));
    waiting.Tick(began + quick - 1ms);
    EXPECT_TRUE(ran.empty()) << "still a quick look-up";
    waiting.Tick(began + quick);
    EXPECT_EQ(ran, std::vector<std::string>{"quick1=kept.example"});
    waiting.InTurn(A("127.0.0.2"), Note("slow2"));
    waiting.WithName(A("127.0.0.3"), Note("quick2"));
    EXPECT_EQ(ran.back(), "quick2=kept.example") << "nobody waits for a slow look-up";
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"quick1=kept.example", "quick2=kept.example",
                                             "slow1=-", "slow2=-"}));
}

// "first" waits on the held look-up, and the maxHeldUp - 1 kept attacks wait behind it. One more
// kept attack passes the bound, and every kept attack, maxHeldUp in all, runs at once. Only
// "first" stays waiting.
TEST_F(WaitingAttacksTest, AttacksHeldUpBehindQuickLookUpsAreBounded) {
    waiting.SetQuickLookup(1min);
    resolver->HoldAddress("127.0.0.2");
    names.Keep(A("127.0.0.3"), SenderNameFrom("kept.example", true));
    waiting.WithName(A("127.0.0.2"), Note("first"));
    for (std::size_t i = 1; i < WaitingAttacks::maxHeldUp; ++i) {
        waiting.WithName(A("127.0.0.3"), Note("kept"));
    }
    EXPECT_TRUE(ran.empty());
    waiting.WithName(A("127.0.0.3"), Note("kept"));
    EXPECT_EQ(ran.size(), WaitingAttacks::maxHeldUp)
        << "past the bound the quick look-up holds up only its sender";
    EXPECT_EQ(waiting.Waiting(), 1u);
}

// With nothing waiting InTurn runs at once with whatever name is kept, "-" at first and
// "kept.example" later, and it starts no reverse look-up.
TEST_F(WaitingAttacksTest, InTurnNeverLooksUpAndRunsAtOnceWhenNothingWaits) {
    waiting.InTurn(A("127.0.0.4"), Note("data"));
    EXPECT_EQ(ran, std::vector<std::string>{"data=-"});
    names.Keep(A("127.0.0.4"), SenderNameFrom("kept.example", true));
    waiting.InTurn(A("127.0.0.4"), Note("more"));
    EXPECT_EQ(ran.back(), "more=kept.example");
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 0);
}

// One second short of the limit nothing runs, and one second past it both attacks run as "-". The
// given-up look-up still counts as running until Release. Its late answer is kept, so attack 4
// gets the name, and only one reverse look-up was ever started.
TEST_F(WaitingAttacksTest, PastTheLimitTheSendersAttacksGoWithoutANameUntilHisLookUpEnds) {
    resolver->AddHost("127.0.0.2", "slow.example");
    resolver->HoldAddress("127.0.0.2");
    // began is read before the look-up starts, so the real start is at or after it; the one-second
    // margins cover that gap.
    const auto began = WaitingAttacks::Clock::now();
    waiting.WithName(A("127.0.0.2"), Note("1"));
    waiting.WithName(A("127.0.0.2"), Note("2"));
    waiting.Tick(began + WaitingAttacks::lookupLimit - 1s);
    EXPECT_TRUE(ran.empty()) << "not yet at the limit";
    waiting.Tick(began + WaitingAttacks::lookupLimit + 1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"1=-", "2=-"}));
    waiting.WithName(A("127.0.0.2"), Note("3"));
    EXPECT_EQ(ran.back(), "3=-") << "the look-up still hangs: nothing waits for it again";
    EXPECT_EQ(waiting.RunningLookups(), 1u) << "the hanging look-up still counts against the bound";
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return waiting.RunningLookups() == 0; }));
    waiting.WithName(A("127.0.0.2"), Note("4"));
    EXPECT_EQ(ran, (std::vector<std::string>{"1=-", "2=-", "3=-", "4=slow.example"}))
        << "the late answer is kept for the next attack, and the early ones ran once only";
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 1);
}

// Data and closes (InTurn) follow the same rules as the attacks that look up.
TEST_F(WaitingAttacksTest, InTurnPastTheLimitGoesAtOnceWithoutAName) {
    resolver->AddHost("127.0.0.2", "slow.example");
    resolver->HoldAddress("127.0.0.2");
    waiting.WithName(A("127.0.0.2"), Note("connection"));
    // A tick at exactly the oldest start plus lookupLimit already counts as past the limit.
    waiting.Tick(*waiting.OldestLookup() + WaitingAttacks::lookupLimit);
    ASSERT_EQ(ran, std::vector<std::string>{"connection=-"});
    waiting.InTurn(A("127.0.0.2"), Note("data"));
    EXPECT_EQ(ran.back(), "data=-") << "the look-up was given up: nothing waits for it again";
    EXPECT_EQ(waiting.Waiting(), 0u);
}

// The connection plus maxWaitingPerSender - 2 InTurn calls leave one place free. "last" reaches
// the bound, and all of them run as "-" in order, leaving nothing waiting.
TEST_F(WaitingAttacksTest, InTurnCountsAgainstTheSendersBound) {
    resolver->HoldAddress("127.0.0.2");
    waiting.WithName(A("127.0.0.2"), Note("connection"));
    for (std::size_t i = 1; i < WaitingAttacks::maxWaitingPerSender - 1; ++i) {
        waiting.InTurn(A("127.0.0.2"), Note(std::to_string(i)));
    }
    EXPECT_TRUE(ran.empty());
    waiting.InTurn(A("127.0.0.2"), Note("last"));
    ASSERT_EQ(ran.size(), WaitingAttacks::maxWaitingPerSender);
    EXPECT_EQ(ran.front(), "connection=-");
    EXPECT_EQ(ran.back(), "last=-");
    EXPECT_EQ(waiting.Waiting(), 0u);
}

// PumpUntil gets lookupLimit plus three seconds, so only the watch's own timer can end the wait.
TEST_F(WaitingAttacksTest, TheLimitTimerIsArmedForTheOldestLookUp) {
    resolver->HoldAddress("127.0.0.2");
    waiting.WithName(A("127.0.0.2"), Note("1"));
    // The real timer, shortened only by the test's patience: it fires by itself.
    ASSERT_TRUE(PumpUntil([&] { return !ran.empty(); }, WaitingAttacks::lookupLimit + 3s));
    EXPECT_EQ(ran, std::vector<std::string>{"1=-"});
}

// Each of the maxLookups senders starts a look-up. The next sender starts none, because
// RunningLookups stays at the bound, and it waits its turn. A tick at quickLookup makes every
// running look-up slow, so "beyond" runs as "-". After Release the others get their names.
TEST_F(WaitingAttacksTest, BeyondTheBoundOfLookUpsANewSenderGoesWithoutANameInHisTurn) {
    resolver->Hold();
    for (std::size_t i = 0; i < WaitingAttacks::maxLookups; ++i) {
        const std::string sender = "127.0.1." + std::to_string(i + 1);
        resolver->AddHost(sender, "n" + std::to_string(i + 1));
        waiting.WithName(A(sender), Note(sender));
    }
    EXPECT_TRUE(ran.empty());
    resolver->AddHost("127.0.2.1", "late.example");
    // began is read after the earlier look-ups started, so began + quickLookup is at or past
    // quickLookup for each of them.
    const auto began = WaitingAttacks::Clock::now();
    waiting.WithName(A("127.0.2.1"), Note("beyond"));
    EXPECT_TRUE(ran.empty()) << "its turn comes after the senders before it";
    EXPECT_EQ(waiting.RunningLookups(), WaitingAttacks::maxLookups);
    waiting.Tick(began + WaitingAttacks::quickLookup);
    EXPECT_EQ(ran, std::vector<std::string>{"beyond=-"})
        << "slow look-ups hold up nobody but their senders";
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == WaitingAttacks::maxLookups + 1; }));
    // A tag that does not end in "=-" ran with a name.
    const auto named = std::count_if(ran.begin(), ran.end(),
                                     [](const std::string& tag) { return !tag.ends_with("=-"); });
    EXPECT_EQ(named, static_cast<std::ptrdiff_t>(WaitingAttacks::maxLookups))
        << "those within the bound got their names";
}

// Here maxWaitingPerSender - 1 attacks wait; "last" reaches the bound and all of them run as "-"
// in order.
TEST_F(WaitingAttacksTest, OneSendersWaitingAttacksAreBounded) {
    resolver->HoldAddress("127.0.0.2");
    for (std::size_t i = 0; i < WaitingAttacks::maxWaitingPerSender - 1; ++i) {
        waiting.WithName(A("127.0.0.2"), Note(std::to_string(i)));
    }
    EXPECT_TRUE(ran.empty());
    waiting.WithName(A("127.0.0.2"), Note("last"));
    ASSERT_EQ(ran.size(), WaitingAttacks::maxWaitingPerSender);
    EXPECT_EQ(ran.front(), "0=-");
    EXPECT_EQ(ran.back(), "last=-");
    EXPECT_EQ(waiting.Waiting(), 0u);
}

TEST_F(WaitingAttacksTest, AtTheEndEveryWaitingAttackGoesWithoutANameInTurn) {
    resolver->Hold();
    waiting.WithName(A("127.0.0.2"), Note("slow1"));
    waiting.Tick(WaitingAttacks::Clock::now() + WaitingAttacks::quickLookup);
    waiting.WithName(A("127.0.0.3"), Note("a1"));
    waiting.WithName(A("127.0.0.4"), Note("b1"));
    waiting.InTurn(A("127.0.0.3"), Note("a2"));
    waiting.WithName(A("127.0.0.2"), Note("slow2"));
    waiting.GiveUpAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1=-", "b1=-", "a2=-", "slow1=-", "slow2=-"}))
        << "the attacks of quick look-ups in the order they came, then those of slow ones";
    EXPECT_EQ(waiting.Waiting(), 0u);
}

// "joined" is added by the first work while it runs. It goes behind "second", which was already
// waiting, and all three run after the one Release.
TEST_F(WaitingAttacksTest, WorkThatAddsToItsSendersLineRunsInTheSameTurn) {
    resolver->HoldAddress("127.0.0.2");
    waiting.WithName(A("127.0.0.2"), [&](const SenderName&) {
        ran.push_back("first");
        // As a connection closed by the first attack's reaction reports its close at once.
        waiting.InTurn(A("127.0.0.2"), Note("joined"));
    });
    waiting.WithName(A("127.0.0.2"), Note("second"));
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second=-", "joined=-"}));
}

// The handler fires on each look-up start and end: two starts give 2 and two ends give 4. The
// second start leaves the oldest look-up as it was, and OldestLookup is empty when no look-up
// runs.
TEST_F(WaitingAttacksTest, TheOldestLookUpIsTold) {
    int changes = 0;
    waiting.OnLookupsChanged = [&] { ++changes; };
    EXPECT_FALSE(waiting.OldestLookup());
    resolver->Hold();
    waiting.WithName(A("127.0.0.2"), Note("a"));
    const auto first = waiting.OldestLookup();
    ASSERT_TRUE(first);
    waiting.WithName(A("127.0.0.3"), Note("b"));
    EXPECT_EQ(waiting.OldestLookup(), first);
    EXPECT_EQ(changes, 2);
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return !waiting.OldestLookup(); }));
    EXPECT_EQ(changes, 4);
}

}  // namespace
