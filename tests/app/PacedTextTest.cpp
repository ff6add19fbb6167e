// A paced widget text: a change to a quiet widget shows at once, changes within the interval
// wait and only the newest of them is shown at its end, a text already shown or waiting costs
// nothing, and the program's own texts drop what waits. Tests end intervals by calling the
// timer's work directly, except one that lets the real timer run.
#include "app/PacedText.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace {

class PacedTextTest : public testing::Test {
  protected:
    QLineEdit box;
    int writes = 0;
    PacedText paced{[this] { return box.text(); },
                    [this](const QString& text) {
                        ++writes;
                        box.setText(text);
                    }};
};

TEST_F(PacedTextTest, AQuietWidgetShowsAtOnceAndAFloodItsNewestAtTheIntervalsEnd) {
    paced.Set("1");
    EXPECT_EQ(box.text(), "1");
    for (int i = 2; i <= 100; ++i) {
        paced.Set(QString::number(i));
    }
    EXPECT_EQ(box.text(), "1");
    EXPECT_TRUE(paced.Pending());
    EXPECT_EQ(paced.Text(), "100");

    paced.ShowPending();  // the interval ends
    EXPECT_EQ(box.text(), "100");
    EXPECT_EQ(writes, 2);
    // Showing it opened the next interval.
    paced.Set("101");
    EXPECT_EQ(box.text(), "100");
    paced.ShowPending();
    EXPECT_EQ(box.text(), "101");

    // An interval in which nothing came leaves the widget quiet again.
    paced.ShowPending();
    paced.Set("102");
    EXPECT_EQ(box.text(), "102");
    EXPECT_EQ(writes, 4);
}

TEST_F(PacedTextTest, TheTextShownOrWaitingAgainCostsNothing) {
    paced.Set("Ready.");
    paced.Set("Ready.");
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(paced.Pending());

    paced.Set("Looking up hostname...");
    paced.Set("Looking up hostname...");
    EXPECT_EQ(paced.Text(), "Looking up hostname...");
    // Back to what is shown before the interval ended: nothing to draw.
    paced.Set("Ready.");
    paced.ShowPending();
    EXPECT_EQ(box.text(), "Ready.");
    EXPECT_EQ(writes, 1);
    // Nothing was drawn, so no interval holds the next change back.
    paced.Set("Looking up hostname...");
    EXPECT_EQ(box.text(), "Looking up hostname...");
}

TEST_F(PacedTextTest, SetNowDropsWhatWaitsAndEndsTheInterval) {
    paced.Set("10.0.0.1");
    paced.Set("10.0.0.2");
    paced.SetNow("");
    EXPECT_EQ(box.text(), "");
    EXPECT_FALSE(paced.Pending());
    paced.ShowPending();
    EXPECT_EQ(box.text(), "") << "an older text came back";
    paced.Set("10.0.0.3");
    EXPECT_EQ(box.text(), "10.0.0.3");
}

TEST_F(PacedTextTest, FlushShowsWhatWaitsAtOnce) {
    paced.Set("1");
    paced.Set("2");
    paced.Flush();
    EXPECT_EQ(box.text(), "2");
    paced.Set("3");
    EXPECT_EQ(box.text(), "3");
}

TEST_F(PacedTextTest, TheTimerShowsTheNewestTextByItself) {
    paced.Set("1");
    paced.Set("2");
    paced.Set("3");
    ASSERT_TRUE(QTest::qWaitFor([this] { return box.text() == "3"; }, 5000));
    EXPECT_FALSE(paced.Pending());
    EXPECT_EQ(writes, 2);
}

}  // namespace
