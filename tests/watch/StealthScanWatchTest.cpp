// The watch's packet watcher with a probe source of the test's own: it starts on the open TCP
// ports and follows them, a refused capture is said once and tried again only after detection
// was off, and findings posted from the watcher's thread reach the watch on the GUI thread, or
// nowhere once the packet watcher is gone.
#include "watch/RecordingProbeSource.h"
#include "watch/StealthScanWatch.h"
#include "watch/WatchFixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Posts the finding from a thread of its own, as the packet watcher's worker does.
void PostFromWorker(const SourceRecord& record, const ProbeFinding& probe) {
    std::thread worker([&] { record.post(probe); });
    worker.join();
}

class StealthScanWatchTest : public WatchFixture {
  protected:
    StealthScanWatchTest() {
        Assign(0, "tcp");
        Assign(1, "tcp");
        Assign(2, "udp");
        OpenPorts();
        watch.StealthScans().UseSourceMaker(RecordingSources(record));
    }
    // The source records into this fixture, which goes before the watch that holds it.
    ~StealthScanWatchTest() override { watch.StealthScans().Apply(false); }
    ProbeFinding HalfOpen(int slot) {
        return {.kind = ProbeKind::HalfOpen,
                .address = zembrik::IpAddress::Parse("127.0.0.1").value(),
                .port = PortOf(slot)};
    }

    SourceRecord record;
};

TEST_F(StealthScanWatchTest, TheWatcherStartsOnTheOpenTcpPortsAndIsToldOnlyWhenTheyChange) {
    watch.StealthScans().Apply(true);
    ASSERT_TRUE(watch.StealthScans().Running());
    const std::vector<std::uint16_t> open{PortOf(0), PortOf(1)};
    EXPECT_EQ(record.ports, (std::vector<std::vector<std::uint16_t>>{open}));
    TickPDisable(3);
    EXPECT_EQ(record.ports.size(), 1u);
    watch.Listeners().PortSnifferClick(false);
    EXPECT_TRUE(record.ports.back().empty());
    watch.Listeners().PortSnifferClick(true);
    EXPECT_EQ(record.ports.back(), open);
    EXPECT_EQ(record.ports.size(), 3u);
}

TEST_F(StealthScanWatchTest, ADisabledPortLeavesTheFilterAndComesBackWhenReenabled) {
    Slot(1).configuration.disable = true;
    Slot(1).configuration.disablesecs = 1;
    watch.StealthScans().Apply(true);
    PostFromWorker(record, HalfOpen(1));
    ASSERT_TRUE(WaitForMessage("Port " + PortText(1) + " disabled for 1 seconds."));
    EXPECT_EQ(record.ports.back(), std::vector<std::uint16_t>{PortOf(0)});
    TickPDisable();
    EXPECT_EQ(record.ports.back(), (std::vector<std::uint16_t>{PortOf(0), PortOf(1)}));
}

TEST_F(StealthScanWatchTest, AFindingPostedFromTheWatchersThreadIsReportedOnTheGuiThread) {
    watch.StealthScans().Apply(true);
    PostFromWorker(record, HalfOpen(0));
    EXPECT_TRUE(Messages().empty()) << "nothing runs on the watcher's thread";
    EXPECT_TRUE(WaitForMessage("Half-open scan: 127.0.0.1 on port " + PortText(0) + " tcp"));
    EXPECT_EQ(watch.attackCount, 1);
}

TEST_F(StealthScanWatchTest, ARefusedCaptureIsSaidOnceAndTriedAgainOnlyAfterDetectionWasOff) {
    record.refusal = "no right to capture";
    const std::string line = "Stealth scan detection is off: no right to capture";
    watch.StealthScans().Apply(true);
    EXPECT_FALSE(watch.StealthScans().Running());
    watch.StealthScans().Apply(true);
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{line});
    watch.StealthScans().Apply(false);
    record.refusal.clear();
    watch.StealthScans().Apply(true);
    EXPECT_EQ(record.made, 2);
    EXPECT_TRUE(watch.StealthScans().Running());
    EXPECT_EQ(Messages(), std::vector<std::string>{line});
}

TEST_F(StealthScanWatchTest, SwitchedOffTheWatcherStopsAndIsToldNothingMore) {
    watch.StealthScans().Apply(true);
    watch.StealthScans().Apply(false);
    EXPECT_FALSE(watch.StealthScans().Running());
    EXPECT_FALSE(record.running);
    watch.Listeners().PortSnifferClick(false);
    EXPECT_EQ(record.ports.size(), 1u);
}

TEST_F(StealthScanWatchTest, FindingsStillOnTheirWayAreDroppedWithThePacketWatcher) {
    std::atomic<int> handed{0};
    {
        StealthScanWatch scans(watch.tables, watch.eventLog,
                               [&](const ProbeFinding&) { ++handed; });
        scans.UseSourceMaker(RecordingSources(record));
        scans.Apply(true);
        PostFromWorker(record, HalfOpen(0));
        EXPECT_EQ(handed, 0) << "posted, not run yet";
    }
    EXPECT_FALSE(record.running) << "the source stops with the packet watcher";
    PumpFor(100ms);
    EXPECT_EQ(handed, 0);
}

}  // namespace
