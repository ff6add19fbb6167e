// The log's bound under a flood of forged senders, with a made-up clock: the first senders of a
// second get their lines, further ones are summed in one line after the second, with every
// attack in the sum.
#include "watch/FloodFold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

WatchEvent Attack(EventKind kind, int sender, std::uint32_t count = 1) {
    return WatchEvent{.kind = kind,
                      .senderAddress = "10.0." + std::to_string(sender / 256) + "." +
                                       std::to_string(sender % 256),
                      .foldedCount = count};
}

TEST(FloodFoldTest, SendersPastTheBoundOfASecondAreSummedAfterIt) {
    FloodFold fold;
    const std::time_t second = 1'000'000;
    int lines = 0;
    for (int sender = 0; sender < 300; ++sender) {
        lines += fold.TakesLine(Attack(EventKind::Datagram, sender), second) ? 1 : 0;
    }
    EXPECT_EQ(lines, static_cast<int>(FloodFold::sendersPerSecond));
    // A sender with a line this second keeps getting them; new ones are summed.
    EXPECT_TRUE(fold.TakesLine(Attack(EventKind::Probe, 7), second));
    EXPECT_FALSE(fold.TakesLine(Attack(EventKind::Probe, 400, 5), second));
    EXPECT_FALSE(fold.TakesLine(Attack(EventKind::Probe, 401), second));
    EXPECT_EQ(fold.SummaryBefore(second), std::nullopt) << "said only once the second is over";
    EXPECT_EQ(fold.SummaryBefore(second + 1),
              "Flood: 256 more attacks in 1 s: 250 datagrams, 6 probes.");
    EXPECT_EQ(fold.SummaryBefore(second + 2), std::nullopt);
    EXPECT_FALSE(fold.Pending());

    // The next second starts with its own bound.
    EXPECT_TRUE(fold.TakesLine(Attack(EventKind::Datagram, 299), second + 2));
}

TEST(FloodFoldTest, ASingleAttackPastTheBoundIsSaidInTheSingular) {
    FloodFold fold;
    for (std::size_t sender = 0; sender <= FloodFold::sendersPerSecond; ++sender) {
        fold.TakesLine(Attack(EventKind::Probe, static_cast<int>(sender)), 5);
    }
    EXPECT_EQ(fold.SummaryBefore(6), "Flood: 1 more attack in 1 s: 1 probe.");
}

TEST(FloodFoldTest, OnlyDatagramsAndProbesAreFolded) {
    for (const auto& [kind, folded] : {std::pair{EventKind::Datagram, true},
                                       {EventKind::Probe, true},
                                       {EventKind::Connection, false},
                                       {EventKind::Data, false},
                                       {EventKind::Scan, false}}) {
        EXPECT_EQ(IsFoldedInFloods(kind), folded) << EventName(kind);
    }
}

}  // namespace
