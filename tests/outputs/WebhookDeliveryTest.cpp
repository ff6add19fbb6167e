// How the webhook poster delivers against a receiver on loopback that is slow, failing or
// swamped: each alert arrives once from a receiver that answers late, the alerts behind a slow
// one wait one time-out at most, an alert given up is said once with its reason and counted once,
// retries back off, and a full queue drops the oldest waiting alert, never the one on its way.
#include "outputs/webhook/WebhookPoster.h"

#include "outputs/HttpReceiver.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

WebhookRequest Alert(int number) {
    return {.body = "alert " + std::to_string(number), .headers = {{"Content-Type", "text/plain"}}};
}

class WebhookDelivery : public testing::Test {
  protected:
    void Configure(std::chrono::milliseconds firstRetry, std::chrono::milliseconds timeout) {
        poster = std::make_unique<WebhookPoster>(
            [this](const std::string& problem) { problems.push_back(problem); }, firstRetry,
            std::chrono::minutes(2), timeout);
        poster->Configure(QUrl("http://127.0.0.1:" + QString::number(receiver.Port()) + "/hook"),
                          std::nullopt, {});
    }
    bool Settled() const { return !poster->Busy() && poster->Waiting() == 0; }
    static bool Until(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 20000);
    }
    std::vector<std::string> Bodies() const {
        std::vector<std::string> bodies;
        for (const ReceivedRequest& request : receiver.requests) {
            bodies.push_back(request.body);
        }
        return bodies;
    }

    HttpReceiver receiver;
    std::vector<std::string> problems;
    std::unique_ptr<WebhookPoster> poster;
};

TEST_F(WebhookDelivery, AReceiverThatAnswersLateGetsTheAlertOnceAndTheNextOneGoesOn) {
    receiver.script = {0};  // the first request is never answered
    Configure(50ms, 300ms);
    poster->Post(Alert(1));
    poster->Post(Alert(2));
    ASSERT_TRUE(Until([&] { return Settled(); }));
    EXPECT_EQ(Bodies(), (std::vector<std::string>{"alert 1", "alert 2"}));
    EXPECT_EQ(poster->Delivered(), 1u);
    EXPECT_EQ(poster->Failures(), 1u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0],
                HasSubstr("did not answer within 300 ms; it may have taken the alert"));
    EXPECT_THAT(problems[0], HasSubstr("the alert was dropped"));
    EXPECT_NE(receiver.requests[0].headers.at("idempotency-key"),
              receiver.requests[1].headers.at("idempotency-key"));
    EXPECT_EQ(receiver.requests[0].headers.at("user-agent"), "Zembrik/2.0a");
}

TEST_F(WebhookDelivery, AnAlertThatFailsEveryTryIsSaidOnceAndCountedOnce) {
    receiver.script = std::deque<int>(WebhookPoster::maxAttempts, 500);
    Configure(10ms, 10s);
    poster->Post(Alert(1));
    ASSERT_TRUE(Until([&] { return Settled(); }));
    ASSERT_EQ(receiver.requests.size(), static_cast<std::size_t>(WebhookPoster::maxAttempts));
    for (const ReceivedRequest& request : receiver.requests) {
        EXPECT_EQ(request.headers.at("idempotency-key"),
                  receiver.requests[0].headers.at("idempotency-key"))
            << "a receiver can tell a try again from a new alert";
    }
    EXPECT_EQ(poster->Failures(), 1u);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_THAT(problems[0], HasSubstr("answered 500; trying again"));
    EXPECT_THAT(problems[1], HasSubstr("answered 500 on each of 6 tries; the alert was dropped"));
}

// A coarse timer fires at most 5% early, so the gaps between tries are at least 95% of the
// doubled delays, however loaded the machine; without the doubling the fourth gap would be the
// first delay again, far below.
TEST_F(WebhookDelivery, TriesAgainAfterADelayThatDoublesEachTime) {
    receiver.script = {503, 503, 503, 503};
    Configure(150ms, 10s);
    poster->Post(Alert(1));
    ASSERT_TRUE(Until([&] { return Settled(); }));
    ASSERT_EQ(receiver.requests.size(), 5u);
    EXPECT_EQ(poster->Delivered(), 1u);
    auto delay = 150ms;
    for (std::size_t i = 1; i < receiver.requests.size(); ++i, delay *= 2) {
        EXPECT_GE(receiver.requests[i].arrived - receiver.requests[i - 1].arrived, delay * 95 / 100)
            << "before try " << i + 1;
    }
}

// The first alert is on its way while the queue fills; the one that makes room is the oldest
// waiting one, so the first is tried again when the receiver asks for that.
TEST_F(WebhookDelivery, AFullQueueDropsTheOldestWaitingAlertNotTheOneOnItsWay) {
    receiver.script = {503};
    Configure(10ms, 10s);
    const int posted = static_cast<int>(WebhookPoster::queueLimit) + 1;
    for (int number = 1; number <= posted; ++number) {
        poster->Post(Alert(number));
    }
    EXPECT_EQ(poster->Failures(), 1u);
    ASSERT_TRUE(Until([&] { return Settled(); }));
    std::vector<std::string> expected = {"alert 1", "alert 1"};
    for (int number = 3; number <= posted; ++number) {
        expected.push_back("alert " + std::to_string(number));
    }
    EXPECT_EQ(Bodies(), expected);
    EXPECT_EQ(poster->Delivered(), static_cast<std::uint64_t>(posted - 1));
}

}  // namespace
