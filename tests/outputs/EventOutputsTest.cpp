// The list of outputs follows the settings: the events file is opened, changed and closed as its
// name changes, notifications follow the notify setting, the metrics their directory, the
// webhook its address and the history its switch; a reopening reaches the events file and the
// stop every output.
#include "outputs/EventOutputs.h"

#include "outputs/HttpReceiver.h"
#include "support/TempDir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// A connection whose text is what a notification shows; its time and ports are left at their
// defaults.
WatchEvent Attack(const std::string& address) {
    return {.kind = EventKind::Connection,
            .text = "Connection: " + address + " on port 31337 tcp",
            .senderAddress = address};
}

// Counts newline characters, so each event written to the events file is expected to take exactly
// one line.
int LineCount(const std::string& path) {
    const std::string text = ReadFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class EventOutputsTest : public testing::Test {
  protected:
    // Problems and notifications are collected into the two vectors so the tests can check how
    // many arrived and what they say.
    EventOutputs outputs{
        [this](const std::string& problem) { problems.push_back(problem); },
        [this](const platform::Notification& shown) { notifications.push_back(shown.text); }};
    std::vector<std::string> problems;
    std::vector<std::string> notifications;
    TempDir dir;
};

TEST_F(EventOutputsTest, TheEventsFileAndNotificationsFollowTheSettings) {
    AppSettings settings;
    settings.eventsfile = dir.File("first.json");
    outputs.Start(settings);
    outputs.Deliver(Attack("192.0.2.1"));
    // The events file is only read after FlushFiles, so the line counts see every event delivered
    // so far.
    outputs.FlushFiles();
    EXPECT_EQ(LineCount(dir.File("first.json")), 1);
    EXPECT_EQ(notifications, std::vector<std::string>{"Connection: 192.0.2.1 on port 31337 tcp"});

    settings.eventsfile = dir.File("second.json");
    settings.notify = false;
    // Renaming the file and turning notify off at once: the second event goes only to second.json,
    // first.json keeps its single line, and no new notification appears.
    outputs.Apply(settings);
    outputs.Deliver(Attack("192.0.2.2"));
    outputs.FlushFiles();
    EXPECT_EQ(LineCount(dir.File("first.json")), 1);
    EXPECT_EQ(LineCount(dir.File("second.json")), 1);
    EXPECT_EQ(notifications.size(), 1u);

    // An empty name closes the file; the third event lands nowhere, and an empty name is not
    // reported as a problem.
    settings.eventsfile.clear();
    outputs.Apply(settings);
    outputs.Deliver(Attack("192.0.2.3"));
    EXPECT_EQ(LineCount(dir.File("second.json")), 1);
    EXPECT_TRUE(problems.empty());
}

TEST_F(EventOutputsTest, TheHistoryIsKeptUnlessTurnedOffAndAnOffHistoryLeavesItsFileAlone) {
    AppSettings settings;
    settings.historyfile = dir.File("history.sqlite");
    settings.history = false;
    outputs.Start(settings);
    outputs.Deliver(Attack("192.0.2.1"));
    EXPECT_FALSE(outputs.HistoryOn());
    // While history is off, its file is not even created.
    EXPECT_FALSE(std::filesystem::exists(settings.historyfile));

    settings.history = true;
    outputs.Apply(settings);
    EXPECT_TRUE(outputs.HistoryOn());
    outputs.Deliver(Attack("192.0.2.2"));

    settings.history = false;
    outputs.Apply(settings);
    EXPECT_FALSE(outputs.HistoryOn());
    // Turning history off again keeps the file it wrote on disk.
    EXPECT_TRUE(std::filesystem::exists(settings.historyfile));
    EXPECT_TRUE(problems.empty());
}

TEST_F(EventOutputsTest, NoEventsFileIsWrittenByDefaultAndStopClosesIt) {
    AppSettings settings;
    outputs.Start(settings);
    outputs.Deliver(Attack("192.0.2.1"));
    EXPECT_TRUE(problems.empty());

    settings.eventsfile = dir.File("events.json");
    settings.historyfile = dir.File("history.sqlite");
    outputs.Apply(settings);
    // Only the history file name was set, so history is on by default.
    ASSERT_TRUE(outputs.HistoryOn());
    outputs.Stop();
    // After Stop, this delivery writes nothing, so events.json stays at 0 lines and history is
    // off.
    outputs.Deliver(Attack("192.0.2.2"));
    EXPECT_EQ(LineCount(dir.File("events.json")), 0);
    EXPECT_FALSE(outputs.HistoryOn());
}

TEST_F(EventOutputsTest, AReopeningWritesTheEventsFileAgainUnderItsName) {
    AppSettings settings;
    settings.eventsfile = dir.File("events.json");
    outputs.Start(settings);
    outputs.Deliver(Attack("192.0.2.1"));
    outputs.FlushFiles();
    // Simulates log rotation: the file still open now sits under the old name, so without Reopen
    // the next line would go to events.json.1 as well.
    std::filesystem::rename(settings.eventsfile, dir.File("events.json.1"));

    outputs.Reopen();
    outputs.Deliver(Attack("192.0.2.2"));
    outputs.FlushFiles();
    EXPECT_EQ(LineCount(dir.File("events.json.1")), 1);
    EXPECT_EQ(LineCount(settings.eventsfile), 1);
    EXPECT_NE(ReadFile(settings.eventsfile).find("192.0.2.2"), std::string::npos);
    EXPECT_TRUE(problems.empty());
}

TEST_F(EventOutputsTest, AnUnopenableEventsFileIsTriedAndReportedAtEveryApply) {
    AppSettings settings;
    settings.eventsfile = dir.File("missing/first.json");
    outputs.Start(settings);
    // The directory may have been made meanwhile: the same name is tried again.
    outputs.Apply(settings);
    settings.eventsfile = dir.File("missing/second.json");
    outputs.Apply(settings);
    // Three reports: one at Start, one at the Apply that retries the same name, one for the new
    // name, and the last names second.json.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[2].find("missing/second.json"), std::string::npos);
}

TEST_F(EventOutputsTest, MetricsFollowTheirDirectoryAndAreWrittenAtStop) {
    // The third callback supplies the watch facts that end up as the ports gauges in the metrics
    // file.
    EventOutputs counted{
        [this](const std::string& problem) { problems.push_back(problem); },
        [](const platform::Notification&) {},
        [] { return EventOutputs::WatchFacts{.portsWatched = 3, .portsOpen = 2}; }};
    AppSettings settings;
    counted.Start(settings);
    // With no metrics directory there is no periodic write.
    EXPECT_FALSE(counted.Metrics().WriteTimerActive());

    settings.metricsdir = dir.Path();
    counted.Apply(settings);
    EXPECT_TRUE(counted.Metrics().WriteTimerActive());
    counted.Deliver(Attack("192.0.2.1"));
    // Stop writes zembrik.prom at once, without waiting for the timer, so the delivered connection
    // is already counted in it.
    counted.Stop();
    const std::string text = ReadFile(dir.File("zembrik.prom"));
    EXPECT_NE(text.find("kind=\"connection\",sender_proven="), std::string::npos) << text;
    EXPECT_NE(text.find("\nzembrik_ports_watched 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nzembrik_ports_open 2\n"), std::string::npos) << text;
    // The outputs that count their failures, each under its name, and no other.
    for (const char* counted : {"events_file", "metrics_file", "webhook"}) {
        EXPECT_NE(
            text.find("zembrik_sink_failures_total{sink=\"" + std::string(counted) + "\"} 0\n"),
            std::string::npos)
            << counted << "\n"
            << text;
    }
    EXPECT_EQ(text.find("{sink=\"history"), std::string::npos) << text;

    settings.metricsdir.clear();
    counted.Apply(settings);
    EXPECT_FALSE(counted.Metrics().WriteTimerActive());
    EXPECT_TRUE(problems.empty());
}

TEST_F(EventOutputsTest, TheWebhookFollowsItsAddressAndATestAlertNeedsOne) {
    AppSettings settings;
    outputs.Start(settings);
    EXPECT_FALSE(outputs.Webhook().Enabled());
    // With no address, the test alert is not sent; it is reported through the problem callback.
    outputs.SendTestAlert(settings);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("no usable webhook address"), std::string::npos);

    // This address only has to be usable for Enabled to turn true; nothing is sent to it here.
    settings.webhookurl = "http://127.0.0.1:9/hook";
    outputs.Apply(settings);
    EXPECT_TRUE(outputs.Webhook().Enabled());
    settings.webhookurl.clear();
    outputs.Apply(settings);
    EXPECT_FALSE(outputs.Webhook().Enabled());
}

TEST_F(EventOutputsTest, ATestAlertGoesToTheReceiverInTheDialogAndSaysItArrived) {
    HttpReceiver receiver;
    AppSettings settings;
    outputs.Start(settings);
    settings.webhookurl = "http://127.0.0.1:" + std::to_string(receiver.Port()) + "/try";
    // The test alert uses the address in these settings rather than the applied ones, and its
    // result also comes back through the problem callback.
    outputs.SendTestAlert(settings);
    // Delivery is asynchronous, so this waits up to 10 seconds for the report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !problems.empty(); }, 10000));
    EXPECT_EQ(problems, std::vector<std::string>{"The test alert was delivered to the webhook."});
    ASSERT_EQ(receiver.requests.size(), 1u);
    EXPECT_NE(receiver.requests[0].body.find("Zembrik: test alert"), std::string::npos);
    // The receiver in use is still the one applied: none.
    EXPECT_FALSE(outputs.Webhook().Enabled());
}

}  // namespace
