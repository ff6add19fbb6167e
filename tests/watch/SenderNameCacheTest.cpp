// The short-lived names of senders: kept for their lifetime, bounded in number.
#include "watch/SenderNameCache.h"

#include "watch/SenderNames.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = SenderNameCache::Clock;

// One name used for every kept answer in this file; the tests only read its shown and asLookedUp
// text.
const SenderName named{"host.example", "host.example", true};

// Test addresses are literals known to parse, so the parsed result is taken without a check.
zembrik::IpAddress A(const char* text) {
    return zembrik::IpAddress::Parse(text).value();
}

// The watch's own cache: the README promises users that a name is kept five seconds.
TEST(SenderNameCache, KeepsANameForItsLifetimeOnly) {
    // The cut-off falls between the 4999ms and 5s cases, so a name is found while its age is below
    // the lifetime and is gone once its age reaches it. Checking the library's own constants ties
    // this test to the promised setting.
    SenderNameCache cache(SenderNames::nameLifetime, SenderNames::maxNames);
    const Clock::time_point kept = Clock::now();
    cache.Keep(A("10.0.0.1"), named, kept);
    struct Case {
        Clock::duration age;
        bool found;
    };
    for (const Case c : {Case{0s, true}, Case{4999ms, true}, Case{5s, false}, Case{60s, false}}) {
        const std::optional<SenderName> found = cache.Find(A("10.0.0.1"), kept + c.age);
        EXPECT_EQ(found.has_value(), c.found) << c.age.count();
        if (found) {
            EXPECT_EQ(found->shown, "host.example");
            EXPECT_EQ(found->asLookedUp, "host.example");
        }
    }
    // Keeping one address answers nothing for another, even at the very moment of keeping.
    EXPECT_FALSE(cache.Find(A("10.0.0.2"), kept)) << "another address";
}

TEST(SenderNameCache, KeepsTheAnswerThatThereIsNoName) {
    SenderNameCache cache(5s, 10);
    const Clock::time_point now = Clock::now();
    // An empty SenderName stands for the answer that there is no name. Find still returns a value
    // for it, with empty shown text, which is distinct from finding nothing.
    cache.Keep(A("10.0.0.1"), SenderName{}, now);
    const std::optional<SenderName> found = cache.Find(A("10.0.0.1"), now);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->shown, "");
}

TEST(SenderNameCache, ANewAnswerReplacesTheKeptOneAndStartsItsLifetimeAgain) {
    SenderNameCache cache(5s, 10);
    const Clock::time_point first = Clock::now();
    cache.Keep(A("10.0.0.1"), SenderName{}, first);
    // Keeping again at first+4s restarts the lifetime. At first+8s the age counted from the first
    // keep is 8s, which is stale, but counted from the second it is 4s, so the name is found. A
    // Size of 1 shows the entry was replaced, not added.
    cache.Keep(A("10.0.0.1"), named, first + 4s);
    const std::optional<SenderName> found = cache.Find(A("10.0.0.1"), first + 8s);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->shown, "host.example");
    EXPECT_EQ(cache.Size(), 1u);
}

TEST(SenderNameCache, WhenFullTheStaleNamesGoFirstAndOtherwiseAll) {
    SenderNameCache cache(5s, 3);
    const Clock::time_point start = Clock::now();
    cache.Keep(A("10.0.0.1"), named, start);
    cache.Keep(A("10.0.0.2"), named, start + 3s);
    cache.Keep(A("10.0.0.3"), named, start + 3s);
    // With a bound of 3 and a lifetime of 5s, at start+6s the first entry is 6s old and the other
    // two are 3s old. Only the stale first entry is dropped, which makes room for the fourth
    // address.
    cache.Keep(A("10.0.0.4"), named, start + 6s);  // only the first is stale by then
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_FALSE(cache.Find(A("10.0.0.1"), start + 6s));
    EXPECT_TRUE(cache.Find(A("10.0.0.2"), start + 6s));
    EXPECT_TRUE(cache.Find(A("10.0.0.4"), start + 6s));

    // At start+7s the ages are 4s, 4s and 1s, so nothing is stale and the full table is emptied
    // before the new address goes in.
    cache.Keep(A("10.0.0.5"), named, start + 7s);  // none stale: the table starts afresh
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_TRUE(cache.Find(A("10.0.0.5"), start + 7s));
    EXPECT_FALSE(cache.Find(A("10.0.0.4"), start + 7s));

    // Keeping an address already held updates its entry, so the count stays at one.
    cache.Keep(A("10.0.0.5"), named, start + 8s);
    EXPECT_EQ(cache.Size(), 1u) << "a kept address is renewed, never evicts another";
}

}  // namespace
