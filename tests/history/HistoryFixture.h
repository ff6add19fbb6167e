// What the history's tests share: events as the watch makes them, a history file in a temporary
// directory written through the real sink, and a look at the file through a connection of the
// test's own.
#pragma once

#include "events/WatchEvent.h"
#include "outputs/history/HistorySink.h"

#include "support/SqlFile.h"
#include "support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// 2026-12-01T00:00:00Z
constexpr std::int64_t dayOne = 1796083200LL * 1000 * 1000;
constexpr std::int64_t minute = 60LL * 1000 * 1000;

inline WatchEvent AttackEvent(EventKind kind, const std::string& address, std::uint16_t port,
                              std::int64_t timeMicroseconds) {
    WatchEvent event{.kind = kind,
                     .text = "attack",
                     .senderAddress = address,
                     .watchedPort = port,
                     .protocol = kind == EventKind::Datagram ? "udp" : "tcp",
                     .senderProven = kind == EventKind::Connection};
    event.timeMicroseconds = timeMicroseconds;
    return event;
}

inline WatchEvent MarkEvent(EventKind kind, const std::string& text, std::int64_t time) {
    WatchEvent event{.kind = kind, .text = text};
    event.timeMicroseconds = time;
    return event;
}

class HistoryTest : public testing::Test {
  protected:
    std::string Path() const { return dir.File("history.sqlite"); }

    // Writes the events through a sink that is closed again afterwards.
    void Write(const std::vector<WatchEvent>& events, Retention retention = {}) {
        HistorySink sink(Recorder());
        sink.Open(Path(), retention);
        for (const WatchEvent& event : events) {
            sink.Deliver(event);
        }
        const bool idle = sink.WaitUntilIdle(std::chrono::seconds(20));
        sink.Close();
        TakeReports();
        ASSERT_TRUE(idle) << testing::PrintToString(reports);
    }

    std::function<void(const std::string&)> Recorder() {
        return [this](const std::string& sentence) { reports.push_back(sentence); };
    }

    // Lets the writer's reports arrive.
    void TakeReports() { QCoreApplication::processEvents(); }

    TempDir dir;
    std::vector<std::string> reports;
};
