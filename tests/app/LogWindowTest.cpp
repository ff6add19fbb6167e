// The log window: wrapped lines count as displayed lines, and each new line deletes at most one
// displayed line once more than 300 are shown; under a flood lines go in together once per
// interval and come out exactly as if added one by one. Runs on the offscreen platform with the
// window shown at a fixed size, so lines wrap as on screen; tests insert waiting lines by
// calling the timer's work directly instead of waiting for it.
#include "app/LogWindow.h"

#include "events/EventLog.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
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
    window.FlushPendingLines();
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
    window.FlushPendingLines();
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
    window.FlushPendingLines();
    ASSERT_EQ(window.DisplayedLineCount(), LogWindow::maxDisplayedLines);

    window.AppendLine("one more");
    EXPECT_EQ(window.DisplayedLineCount(), LogWindow::maxDisplayedLines);
    // The long line is still there, short of its first displayed part.
    const QString rest = FirstParagraph();
    EXPECT_FALSE(rest.isEmpty());
    EXPECT_LT(rest.size(), longLine.size());
    EXPECT_TRUE(longLine.endsWith(rest)) << rest.toStdString();
    EXPECT_EQ(window.document()->firstBlock().lineCount(), wrapped - 1);
}

TEST_F(LogWindowTest, GrowsBeyond300WhenNewLinesWrap) {
    AppendShortLines(LogWindow::maxDisplayedLines);
    window.AppendLine(LongLine('b'));
    window.FlushPendingLines();
    const int wrapped = window.document()->lastBlock().lineCount();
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
    window.FlushPendingLines();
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
    window.FlushPendingLines();
    const std::string file = ReadFile(dir.File("zb2.log"));
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 301);
    EXPECT_EQ(window.DisplayedLineCount(), 300);
    EXPECT_TRUE(FirstParagraph().endsWith("] Port 2 tcp opened")) << FirstParagraph().toStdString();
    EXPECT_TRUE(LastParagraph().endsWith("] Port 301 tcp opened"));
}

TEST_F(LogWindowTest, AFloodOfLinesIsDrawnTogetherAndEndsExact) {
    QCoreApplication::processEvents();  // the window's first drawing
    PaintCounter counter(window.viewport());
    const int flood = LogWindow::maxDisplayedLines + 100;
    QElapsedTimer floodTime;
    floodTime.start();
    for (int i = 1; i <= flood; ++i) {
        window.AppendLine(QStringLiteral("line %1").arg(i));
        // As in the program, whose event loop runs between one attack's lines and the next.
        QCoreApplication::processEvents();
    }
    // At most one drawing per interval, however slow a busy machine makes the loop; drawn line
    // by line, the count would be near the number of lines.
    const auto intervals = floodTime.elapsed() / LogWindow::insertInterval.count();
    EXPECT_LE(counter.paints, intervals + 2) << "drawn line by line";

    // Once the flood stops, the last lines go in by themselves and are drawn in view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.LinesPending(); }, 10000));
    const int paintsAfterLastLines = counter.paints;
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > paintsAfterLastLines; }, 10000));
    EXPECT_EQ(window.DisplayedLineCount(), LogWindow::maxDisplayedLines);
    EXPECT_EQ(FirstParagraph(),
              QStringLiteral("line %1").arg(flood - LogWindow::maxDisplayedLines + 1));
    EXPECT_EQ(LastParagraph(), QStringLiteral("line %1").arg(flood));
    EXPECT_EQ(window.verticalScrollBar()->value(), window.verticalScrollBar()->maximum());
}

TEST_F(LogWindowTest, AQuietWindowTakesALineAtOnceAndAFloodOncePerInterval) {
    window.AppendLine("first");
    EXPECT_EQ(window.toPlainText(), "first");
    window.AppendLine("second");
    window.AppendLine("third");
    EXPECT_EQ(window.toPlainText(), "first") << "inserted before the interval ended";
    EXPECT_TRUE(window.LinesPending());

    window.InsertPendingLines();  // the interval ends
    EXPECT_EQ(window.toPlainText(), "first\nsecond\nthird");
    EXPECT_FALSE(window.LinesPending());
    // The insertion opened the next interval.
    window.AppendLine("fourth");
    EXPECT_TRUE(window.LinesPending());
    window.InsertPendingLines();
    EXPECT_EQ(LastParagraph(), "fourth");

    // An interval in which nothing came leaves the window quiet again.
    window.InsertPendingLines();
    window.AppendLine("fifth");
    EXPECT_FALSE(window.LinesPending());
    EXPECT_EQ(LastParagraph(), "fifth");
}

TEST_F(LogWindowTest, TheViewFollowsNewLinesOnlyWhenAtTheBottom) {
    AppendShortLines(100);
    window.FlushPendingLines();
    QScrollBar* bar = window.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    window.AppendLine("in view");
    AppendShortLines(20);
    window.FlushPendingLines();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    AppendShortLines(20);
    window.FlushPendingLines();
    EXPECT_EQ(bar->value(), 0) << "a reader who scrolled up stays where they read";
}

// Lines as displayed, every paragraph laid out and counted.
int CountEveryParagraph(QPlainTextEdit& edit) {
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(edit.document()->documentLayout());
    int count = 0;
    for (QTextBlock block = edit.document()->firstBlock(); block.isValid(); block = block.next()) {
        layout->ensureBlockLayout(block);
        count += block.layout()->lineCount();
    }
    return count;
}

// The window's rule applied in the plainest way, one line at a time: append, let the document
// drop the oldest paragraphs beyond the cap, count every paragraph, delete one displayed line.
class LineByLineWindow : public QPlainTextEdit {
  public:
    explicit LineByLineWindow(LogWindow& like) {
        setLineWrapMode(like.lineWrapMode());
        setWordWrapMode(like.wordWrapMode());
        setVerticalScrollBarPolicy(like.verticalScrollBarPolicy());
        setFont(like.font());
        setMaximumBlockCount(LogWindow::maxLogLines);
        resize(like.size());
        show();
    }

    void AppendLine(const QString& line) {
        appendPlainText(line);
        if (CountEveryParagraph(*this) <= LogWindow::maxDisplayedLines) {
            return;
        }
        const QTextBlock first = document()->firstBlock();
        QTextCursor cursor(first);
        if (first.layout()->lineCount() > 1) {
            cursor.setPosition(first.position() + first.layout()->lineAt(0).textLength(),
                               QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    }
};

// Short lines, lines wrapping into a few or many displayed lines, an empty line, a word wider
// than the window, a line that breaks into paragraphs. Most wrap, so a flood of them reaches
// the cap on log lines.
QString MixedLine(int i) {
    switch (i % 6) {
        case 0:
            return QStringLiteral("Connection from 10.0.0.%1 on port 23").arg(i % 256);
        case 1:
        case 4:
            return QString(i % 97 + 5, 'w') + ' ' + QStringLiteral("word ").repeated(i % 60);
        case 2:
            return QString();
        case 3:
            return QString(300 + i % 50, 'x');
        default:
            return QStringLiteral("one\ntwo\r\nthree\rfour") + QChar::ParagraphSeparator +
                   QString(200, 'y');
    }
}

TEST_F(LogWindowTest, LinesInsertedTogetherComeOutAsAddedOneByOne) {
    LineByLineWindow reference(window);
    int next = 0;
    // Batch sizes from a single line to more than the window keeps.
    for (int batch : {1, 2, 7, 150, 1, 400, 3, LogWindow::maxLogLines + 250, 60}) {
        SCOPED_TRACE(testing::Message() << "batch of " << batch);
        for (int i = 0; i < batch; ++i, ++next) {
            window.AppendLine(MixedLine(next));
            reference.AppendLine(MixedLine(next));
        }
        window.InsertPendingLines();
        ASSERT_EQ(window.document()->blockCount(), reference.document()->blockCount());
        ASSERT_EQ(window.toPlainText(), reference.toPlainText());
        ASSERT_EQ(window.DisplayedLineCount(), CountEveryParagraph(reference));
        if (batch > LogWindow::maxLogLines) {
            // The cap, less the short first paragraph the next line may have deleted.
            ASSERT_GE(window.document()->blockCount(), LogWindow::maxLogLines - 1)
                << "cap not reached";
        }
    }
    EXPECT_GT(window.DisplayedLineCount(), LogWindow::maxDisplayedLines) << "no wrapped lines";
}

TEST_F(LogWindowTest, TheRunningCountMatchesAFullCount) {
    const auto flood = [this](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            window.AppendLine(MixedLine(i));
        }
        window.FlushPendingLines();
    };
    flood(0, 500);
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));
    flood(500, LogWindow::maxLogLines + 100);
    ASSERT_GE(window.document()->blockCount(), LogWindow::maxLogLines - 1) << "cap not reached";
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));

    window.resize(300, 137);
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));
    flood(2000, 50);
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));

    QFont larger = window.font();
    larger.setPointSize(larger.pointSize() + 6);
    window.setFont(larger);
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));
    flood(3000, 50);
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));

    window.Clear();
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));
    flood(4000, 20);
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(window));
}

}  // namespace

namespace {

// The lines a window shows, as text, for comparing with a window that took them one by one.
void ExpectSameLines(LogWindow& window, LineByLineWindow& reference) {
    EXPECT_EQ(window.document()->blockCount(), reference.document()->blockCount());
    EXPECT_EQ(window.toPlainText(), reference.toPlainText());
    EXPECT_EQ(window.DisplayedLineCount(), CountEveryParagraph(reference));
}

TEST_F(LogWindowTest, LinesAddedWhileHiddenWaitAndComeInOrderOnShow) {
    LineByLineWindow reference(window);
    for (int i = 0; i < 400; ++i) {
        window.AppendLine(MixedLine(i));
        reference.AppendLine(MixedLine(i));
    }
    window.FlushPendingLines();
    const QString before = window.toPlainText();

    window.hide();
    // Fewer than the window keeps: the result must be exactly that of adding them one by one.
    for (int i = 400; i < 400 + LogWindow::maxLogLines - 1; ++i) {
        window.AppendLine(MixedLine(i));
        reference.AppendLine(MixedLine(i));
    }
    EXPECT_EQ(window.toPlainText(), before) << "lines were inserted while hidden";
    EXPECT_EQ(window.PendingLineCount(), LogWindow::maxLogLines - 1);

    window.show();
    EXPECT_FALSE(window.LinesPending());
    ExpectSameLines(window, reference);
    // Shown again, a line goes in as before.
    window.FlushPendingLines();
    window.AppendLine("after");
    EXPECT_EQ(LastParagraph(), "after");
}

TEST_F(LogWindowTest, LinesWaitWhileTheWindowIsMinimised) {
    AppendShortLines(3);
    window.FlushPendingLines();
    window.showMinimized();
    QCoreApplication::processEvents();
    window.AppendLine("while minimised");
    EXPECT_EQ(LastParagraph(), "line 3");
    EXPECT_TRUE(window.LinesPending());

    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(LastParagraph(), "while minimised");
    EXPECT_FALSE(window.LinesPending());
}

TEST_F(LogWindowTest, AHiddenWindowHoldsNoMoreLinesThanItCanShow) {
    AppendShortLines(50);
    window.FlushPendingLines();
    window.hide();
    const int flood = 100'000;
    for (int i = 1; i <= flood; ++i) {
        window.AppendLine(QStringLiteral("flood %1").arg(i));
        ASSERT_LE(window.PendingLineCount(), LogWindow::maxLogLines);
    }
    EXPECT_EQ(window.document()->blockCount(), 50);

    window.show();
    EXPECT_EQ(window.DisplayedLineCount(), LogWindow::maxDisplayedLines);
    EXPECT_EQ(FirstParagraph(),
              QStringLiteral("flood %1").arg(flood - LogWindow::maxDisplayedLines + 1));
    EXPECT_EQ(LastParagraph(), QStringLiteral("flood %1").arg(flood));
}

TEST_F(LogWindowTest, MoreLinesWhileHiddenThanItKeepsShowTheNewestAsIfAddedToAnEmptyWindow) {
    for (int i = 0; i < 200; ++i) {
        window.AppendLine(MixedLine(i));
    }
    window.FlushPendingLines();
    window.hide();
    const int last = 200 + 3 * LogWindow::maxLogLines;
    for (int i = 200; i < last; ++i) {
        window.AppendLine(MixedLine(i));
    }
    LineByLineWindow reference(window);
    for (int i = last - LogWindow::maxLogLines; i < last; ++i) {
        reference.AppendLine(MixedLine(i));
    }

    window.show();
    ExpectSameLines(window, reference);
    EXPECT_GT(window.DisplayedLineCount(), LogWindow::maxDisplayedLines) << "no wrapped lines";
}

}  // namespace
