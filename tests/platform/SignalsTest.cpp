// The closing and reload signals become ordinary calls in the event loop, each to its own
// callback, once per signal, with the signal handled rather than ending the process.
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the event loop until done() or two seconds have passed.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

class SignalsTest : public ::testing::Test {
  protected:
    SignalsTest() {
        platform::CloseOnTerminationSignals([this] { ++closes; });
        platform::ReloadOnUserSignal([this] { ++reloads; });
    }

    int closes = 0;
    int reloads = 0;
};

TEST_F(SignalsTest, UserSignalReloadsAndDoesNotClose) {
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return reloads == 1; }));
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return reloads == 2; }));
    EXPECT_EQ(closes, 0);
}

class TerminationSignal : public SignalsTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignal, ClosesAndDoesNotReload) {
    ASSERT_EQ(raise(GetParam()), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return closes == 1; }));
    EXPECT_EQ(reloads, 0);
}

INSTANTIATE_TEST_SUITE_P(Closing, TerminationSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
