// Folding on a made-up clock: the first probe passes at once, the rest of its second pass as
// one sum, and the total passed always equals the total added.
#include "sensors/ProbeFolder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Turns address text into an IpAddress; text that does not parse yields a default-constructed
// address rather than an empty optional.
zembrik::IpAddress Address(const std::string& text) {
    return zembrik::IpAddress::Parse(text).value_or(zembrik::IpAddress());
}

class ProbeFolderTest : public testing::Test {
  protected:
    // Feeds the folder one finding stamped with the fixture's clock. The defaults give repeated
    // calls the same kind, port, sender, sender port and flags, so they share one fold unless a
    // test changes one of them.
    void Add(ProbeKind kind = ProbeKind::HalfOpen, std::uint16_t port = 42001,
             const std::string& sender = "127.0.0.1", std::uint16_t senderPort = 50000,
             std::uint8_t flags = 0) {
        folder.Add(ProbeFinding{.kind = kind,
                                .address = Address(sender),
                                .port = port,
                                .senderPort = senderPort,
                                .flags = flags},
                   now);
    }
    // Sums every passed finding's count, so a probe passed alone adds 1 and a folded sum adds its
    // whole count; tests compare this with the number of Add calls.
    std::int64_t PassedTotal() const {
        return std::accumulate(
            passed.begin(), passed.end(), std::int64_t{0},
            [](std::int64_t sum, const ProbeFinding& probe) { return sum + probe.count; });
    }

    std::vector<ProbeFinding> passed;
    // Declared after passed, so the vector is built before the folder that writes to it and
    // destroyed after it.
    ProbeFolder folder{[this](const ProbeFinding& probe) { passed.push_back(probe); }};
    // A made-up clock starting at the epoch; time moves only when a test adds to it.
    ProbeFolder::Clock::time_point now{};
};

TEST_F(ProbeFolderTest, AFloodPassesItsFirstProbeAtOnceAndTheRestAsOneSumAfterASecond) {
    // 10000 probes 50us apart span 500ms, all inside the window opened by the first probe at time
    // zero.
    for (int i = 0; i < 10000; ++i) {
        Add();
        now += 50us;
    }
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].count, 1);
    // The window is timed from its first probe. One millisecond short of it nothing passes; at the
    // full window the other 9999 pass as one folded finding.
    folder.Flush(ProbeFolder::Clock::time_point{} + ProbeFolder::window - 1ms);
    EXPECT_EQ(passed.size(), 1u);
    folder.Flush(ProbeFolder::Clock::time_point{} + ProbeFolder::window);
    ASSERT_EQ(passed.size(), 2u);
    // Every folded probe came from sender port 50000, so the sum keeps that port.
    EXPECT_EQ(passed[1], (ProbeFinding{.kind = ProbeKind::HalfOpen,
                                       .address = Address("127.0.0.1"),
                                       .port = 42001,
                                       .count = 9999,
                                       .senderPort = 50000,
                                       .folded = true}));
    EXPECT_EQ(folder.WindowCount(), 0u);

    Add();  // a new second begins with a probe passed at once
    EXPECT_EQ(passed.size(), 3u);
}

TEST_F(ProbeFolderTest, KindsPortsAndSendersAreFoldedApart) {
    for (int round = 0; round < 3; ++round) {
        Add(ProbeKind::HalfOpen);
        Add(ProbeKind::Fin);
        Add(ProbeKind::HalfOpen, 42002);
        Add(ProbeKind::HalfOpen, 42001, "::1");
    }
    EXPECT_EQ(passed.size(), 4u);
    folder.Flush(now + ProbeFolder::window);
    ASSERT_EQ(passed.size(), 8u);
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(passed[i].count, 2) << i;
    }
}

TEST_F(ProbeFolderTest, OddFlagsProbesOfOtherFlagsAreFoldedApart) {
    // For OddFlags the flags are part of the key, so 0x08 passes at once as a new key while the
    // second 0x28 waits.
    Add(ProbeKind::OddFlags, 42001, "127.0.0.1", 50000, 0x28);
    Add(ProbeKind::OddFlags, 42001, "127.0.0.1", 50000, 0x28);
    Add(ProbeKind::OddFlags, 42001, "127.0.0.1", 50000, 0x08);
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[1].flags, 0x08);
    folder.Flush(now + ProbeFolder::window);
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(passed[2].flags, 0x28);
    EXPECT_EQ(passed[2].count, 1);
}

TEST_F(ProbeFolderTest, ARemainderOfOneIsMarkedFoldedAndKeepsASinglePortOfItsSender) {
    // The first probe passes alone; one more in its second is a remainder of 1, which must read
    // as folded and not as a probe of its own. Its sender's port is known as long as the folded
    // probes share one.
    Add(ProbeKind::Fin, 42001, "127.0.0.1", 50000);
    // Sender port is not part of the key, so this Fin folds with the one from 50000 above.
    Add(ProbeKind::Fin, 42001, "127.0.0.1", 50001);
    Add(ProbeKind::Xmas, 42001, "127.0.0.1", 50000);
    Add(ProbeKind::Xmas, 42001, "127.0.0.1", 50001);
    Add(ProbeKind::Xmas, 42001, "127.0.0.1", 50002);
    folder.Flush(now + ProbeFolder::window);
    ASSERT_EQ(passed.size(), 4u);
    EXPECT_FALSE(passed[0].folded);
    EXPECT_EQ(passed[0].senderPort, 50000);
    // Fin's remainder is passed before Xmas's. A remainder of 1 keeps the port of its one folded
    // probe, 50001, not that of the first probe.
    EXPECT_EQ(passed[2], (ProbeFinding{.kind = ProbeKind::Fin,
                                       .address = Address("127.0.0.1"),
                                       .port = 42001,
                                       .count = 1,
                                       .senderPort = 50001,
                                       .folded = true}));
    EXPECT_EQ(passed[3].count, 2);
    EXPECT_EQ(passed[3].senderPort, 0) << "two folded probes came from two ports";
}

TEST_F(ProbeFolderTest, ALoneProbeGivesNoSecondFinding) {
    Add();
    // A window holding only its passed-at-once probe has nothing to fold, however late the flush.
    folder.Flush(now + 1min);
    EXPECT_EQ(passed.size(), 1u);
}

TEST_F(ProbeFolderTest, FlushAllPassesOpenSumsAtOnce) {
    Add();
    Add();
    Add(ProbeKind::Xmas);
    // Passes open sums whatever the clock says: the waiting second HalfOpen adds 1, giving 1 + 1 +
    // 1 = 3.
    folder.FlushAll();
    EXPECT_EQ(PassedTotal(), 3);
    EXPECT_EQ(folder.WindowCount(), 0u);
}

TEST_F(ProbeFolderTest, BeyondItsWindowsProbesPassOneByOneAndTheCountStaysExact) {
    const std::size_t senders = ProbeFolder::maxWindows + 10;
    for (std::size_t i = 0; i < senders; ++i) {
        // Builds 10.a.b.c from the bits of i, so each index below 2^24 is a distinct sender.
        const std::string sender = "10." + std::to_string(i >> 16) + "." +
                                   std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255);
        Add(ProbeKind::HalfOpen, 42001, sender);
        Add(ProbeKind::HalfOpen, 42001, sender);
    }
    // Windows stop at maxWindows. Probes of the senders past that count still pass one by one, so
    // the flushed total is exactly two per sender.
    EXPECT_EQ(folder.WindowCount(), ProbeFolder::maxWindows);
    folder.Flush(now + ProbeFolder::window);
    EXPECT_EQ(PassedTotal(), static_cast<std::int64_t>(2 * senders));
}

}  // namespace
