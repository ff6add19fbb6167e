// A list of destinations hands each of them the events, the settings and the reopening in the
// order they were added, stops them the last first, and names the failures of those that count
// them.
#include "events/EventSink.h"
#include "config/AppSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Writes what it was asked into a journal shared with the other destinations of the test.
class JournalingSink : public EventSink {
  public:
    JournalingSink(std::string name, std::vector<std::string>& journal,
                   const char* failureName = nullptr, std::uint64_t failures = 0)
        : name(std::move(name)), journal(journal), failureName(failureName), failures(failures) {}
    void Deliver(const WatchEvent& event) override { journal.push_back(name + " " + event.text); }
    void Apply(const AppSettings& settings) override {
        journal.push_back(name + " apply " + settings.eventsfile);
    }
    void Reopen() override { journal.push_back(name + " reopen"); }
    void Stop() override { journal.push_back(name + " stop"); }
    std::uint64_t Failures() const override { return failures; }
    const char* FailureName() const override { return failureName; }

  private:
    std::string name;
    std::vector<std::string>& journal;
    const char* failureName;
    std::uint64_t failures;
};

TEST(EventSinks, EachStepReachesEveryDestinationInOrderAndStopsTheLastFirst) {
    std::vector<std::string> journal;
    JournalingSink log("log", journal);
    JournalingSink file("file", journal, "events_file", 2);
    JournalingSink hook("hook", journal, "webhook", 5);
    EventSinks sinks;
    sinks.Add(log);
    sinks.Add(file);
    sinks.Add(hook);

    AppSettings settings;
    settings.eventsfile = "events.json";
    sinks.Apply(settings);
    sinks.Deliver({.kind = EventKind::Connection, .text = "attack"});
    sinks.Reopen();
    sinks.Stop();

    EXPECT_EQ(journal,
              (std::vector<std::string>{"log apply events.json", "file apply events.json",
                                        "hook apply events.json", "log attack", "file attack",
                                        "hook attack", "log reopen", "file reopen", "hook reopen",
                                        "hook stop", "file stop", "log stop"}));
    EXPECT_EQ(sinks.FailuresByName(),
              (std::map<std::string, std::uint64_t>{{"events_file", 2}, {"webhook", 5}}));
}

TEST(EventSinks, ADestinationWithNothingToFollowTakesOnlyEvents) {
    struct EventsOnly : EventSink {
        void Deliver(const WatchEvent&) override { ++delivered; }
        int delivered = 0;
    } only;
    EventSinks sinks;
    sinks.Add(only);
    sinks.Apply(AppSettings{});
    sinks.Reopen();
    sinks.Deliver({.kind = EventKind::Datagram});
    sinks.Stop();
    EXPECT_EQ(only.delivered, 1);
    EXPECT_TRUE(sinks.FailuresByName().empty());
}

}  // namespace
