// The log window: wrapped lines count as displayed lines, and each new line deletes at most one
// displayed line once more than 300 are shown; under a flood it is drawn now and then, never
// line by line, while its text is complete after every line. Runs on the offscreen platform
// with the window shown at a fixed size, so lines wrap as on screen.
#include "app/LogWindow.h"

#include "watch/EventLog.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <string>

namespace {

class LogWindowTest : public testing::Test {
  protected:
    LogWindowTest() {
        window.resize(529, 137);
        window.show();
    }

    QString LongLine(QChar letter) const {
        QString line;
        for (int i = 0; i < 40; ++i) {
            line += QString(6, letter) + ' ';
        }
        return line.trimmed();
    }

    void AppendShortLines(int count) {
        for (int i = 1; i <= count; ++i) {
            window.AppendLine(QStringLiteral("line %1").arg(i));
        }
    }

    QString FirstParagraph() const { return window.document()->firstBlock().text(); }
    QString LastParagraph() const { return window.document()->lastBlock().text(); }

    LogWindow window;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(LogWindowTest, KeepsTheLast300ShortLines) {
    AppendShortLines(300);
    EXPECT_EQ(window.DisplayedLineCount(), 300);
    EXPECT_EQ(FirstParagraph(), "line 1");
    window.AppendLine("line 301");
    EXPECT_EQ(window.DisplayedLineCount(), 300);
    EXPECT_EQ(window.document()->blockCount(), 300);
    EXPECT_EQ(FirstParagraph(), "line 2");
    EXPECT_EQ(LastParagraph(), "line 301");
}

TEST_F(LogWindowTest, CountsWrappedLinesAtTheCurrentWidth) {
    window.AppendLine(LongLine('a'));
    const int wrappedWide = window.DisplayedLineCount();
    EXPECT_GE(wrappedWide, 3);
    EXPECT_EQ(window.document()->blockCount(), 1);
    for (int i = 1; i < 50; ++i) {
        window.AppendLine(LongLine('a'));
    }
    EXPECT_EQ(window.DisplayedLineCount(), 50 * wrappedWide);
    // Narrower, every line wraps more, including those scrolled out of sight.
    window.resize(300, 137);
    EXPECT_GT(window.DisplayedLineCount(), 50 * wrappedWide);
}

TEST_F(LogWindowTest, DeletesOnlyTheFirstDisplayedPartOfAWrappedLine) {
    const QString longLine = LongLine('a');
    window.AppendLine(longLine);
    const int wrapped = window.DisplayedLineCount();
    ASSERT_GE(wrapped, 3);
    AppendShortLines(LogWindow::maxDisplayedLines - wrapped);
    ASSERT_EQ(window.DisplayedLineCount(), LogWindow::maxDisplayedLines);

    window.AppendLine("one more");
    EXPECT_EQ(window.DisplayedLineCount(), LogWindow::maxDisplayedLines);
    // The long line is still there, short of its first displayed part.
    const QString rest = FirstParagraph();
    EXPECT_FALSE(rest.isEmpty());
    EXPECT_LT(rest.size(), longLine.size());
    EXPECT_TRUE(longLine.endsWith(rest)) << rest.toStdString();
    EXPECT_EQ(window.document()->firstBlock().layout()->lineCount(), wrapped - 1);
}

TEST_F(LogWindowTest, GrowsBeyond300WhenNewLinesWrap) {
    AppendShortLines(LogWindow::maxDisplayedLines);
    window.AppendLine(LongLine('b'));
    const int wrapped = window.document()->lastBlock().layout()->lineCount();
    ASSERT_GE(wrapped, 3);
    // One displayed line went, all of the new line's came.
    EXPECT_EQ(window.DisplayedLineCount(), LogWindow::maxDisplayedLines + wrapped - 1);
    EXPECT_EQ(FirstParagraph(), "line 2");
}

TEST_F(LogWindowTest, AFloodOfWrappingLinesKeepsOnlyTheNewestLogLines) {
    // Each line adds several displayed lines and deletes one, so the window grows steadily.
    const int flood = 2 * LogWindow::maxLogLines;
    for (int i = 1; i <= flood; ++i) {
        window.AppendLine(QString::number(i) + ' ' + LongLine('c'));
    }
    EXPECT_EQ(window.document()->blockCount(), LogWindow::maxLogLines);
    EXPECT_GT(window.DisplayedLineCount(), LogWindow::maxDisplayedLines);
    EXPECT_TRUE(LastParagraph().startsWith(QString::number(flood) + ' '));
}

TEST_F(LogWindowTest, ClearEmptiesTheWindow) {
    AppendShortLines(5);
    window.Clear();
    EXPECT_TRUE(window.document()->isEmpty());
    window.AppendLine("after clearing");
    EXPECT_EQ(window.document()->toPlainText(), "after clearing");
}

TEST_F(LogWindowTest, WithTheEventLogTheWindowKeeps300AndTheFileAll) {
    TempDir dir;
    ScopedEnv zone("TZ", "UTC");
    EventLog log(
        [this](const std::string& line) { window.AppendLine(QString::fromStdString(line)); });
    log.Open(dir.File("zb2.log"));
    for (int i = 1; i <= 301; ++i) {
        log.LogMessage("Port " + std::to_string(i) + " tcp opened");
    }
    log.Close();
    const std::string file = ReadFile(dir.File("zb2.log"));
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 301);
    EXPECT_EQ(window.DisplayedLineCount(), 300);
    EXPECT_TRUE(FirstParagraph().endsWith("] Port 2 tcp opened")) << FirstParagraph().toStdString();
    EXPECT_TRUE(LastParagraph().endsWith("] Port 301 tcp opened"));
}

TEST_F(LogWindowTest, AFloodOfLinesIsDrawnTogetherWhileTheTextStaysExact) {
    QCoreApplication::processEvents();  // the window's first drawing
    PaintCounter counter(window.viewport());
    const int flood = LogWindow::maxDisplayedLines + 100;
    QElapsedTimer floodTime;
    floodTime.start();
    for (int i = 1; i <= flood; ++i) {
        window.AppendLine(QStringLiteral("line %1").arg(i));
        // As in the program, whose event loop runs between one attack's lines and the next.
        QCoreApplication::processEvents();
        ASSERT_EQ(LastParagraph(), QStringLiteral("line %1").arg(i));
        ASSERT_EQ(window.DisplayedLineCount(), std::min(i, LogWindow::maxDisplayedLines));
        ASSERT_EQ(FirstParagraph(),
                  QStringLiteral("line %1").arg(std::max(1, i - LogWindow::maxDisplayedLines + 1)));
    }
    // At most one drawing per interval, however slow a busy machine makes the loop; drawn line
    // by line, the count would be near the number of lines.
    const auto intervals = floodTime.elapsed() / LogWindow::repaintInterval.count();
    EXPECT_LE(counter.paints, intervals + 2) << "drawn line by line";

    // Once the flood stops, the window is drawn with its newest line in view.
    const int paintsDuringFlood = counter.paints;
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > paintsDuringFlood; }, 10000));
    EXPECT_FALSE(window.RepaintPending());
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_EQ(window.verticalScrollBar()->value(), window.verticalScrollBar()->maximum());
}

}  // namespace
