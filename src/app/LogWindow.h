// The main window's log window: a read-only text box with a vertical scroll bar that wraps long
// lines at its width and holds its length near 300 displayed lines, a wrapped part of a line
// counting as one displayed line. Under a flood of lines they go in together at most every
// 10 ms; a line that comes to a quiet window goes in at once. While the window is not on screen
// (hidden in the tray, minimised, or never shown) lines only wait, and go in when it is shown.
#pragma once

#include "app/LineFit.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

class QEvent;
class QHideEvent;
class QShowEvent;
class QTextBlock;
class QTextCursor;
class QWidget;

class LogWindow : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr int maxDisplayedLines = 300;
    // Wrapped lines make the window grow past 300 displayed lines, without end under a flood
    // of long lines; beyond this many log lines the oldest go whole, so memory and the time
    // each line takes stay bounded.
    static constexpr int maxLogLines = 1000;
    // Laying out, inserting and drawing lines one by one costs far more than doing it for many
    // at once, so lines that come faster than this wait and go in together. Short, because
    // inserting a batch holds up the attacks behind it: under a flood of 15,000 attacks a
    // second, 50 ms gather 1,500 lines, which take about 20 ms to lay out.
    static constexpr std::chrono::milliseconds insertInterval{10};

    explicit LogWindow(QWidget* parent = nullptr);

    // Adds line at the end; when more than 300 lines are then displayed, deletes the first
    // displayed line only (for a wrapped line, its first part), so a window full of wrapped
    // lines can grow beyond 300. Lines inserted together come out as if added one by one.
    // While the window is not on screen at most maxLogLines lines wait: every line before them
    // would be gone once they were in, so when more come the window starts empty on showing
    // and takes the newest maxLogLines, as if added one by one to an empty window.
    void AppendLine(const QString& line);
    // Empties the window, lines still waiting included.
    void Clear();

    // Lines as displayed at the current width, wrapped parts counted one by one; lines still
    // waiting are not displayed yet.
    int DisplayedLineCount();

    bool LinesPending() const { return !pendingLines.isEmpty(); }
    int PendingLineCount() const { return static_cast<int>(pendingLines.size()); }
    // Inserts the waiting lines now; the next line goes in at once.
    void FlushPendingLines();
    // Tick handler of the insert timer: inserts the lines that waited, which starts the next
    // interval.
    void InsertPendingLines();

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Watches the window it sits in for being minimised and restored.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void InsertLines(const QStringList& lines);
    void DeleteFirstParagraph(QTextCursor& cursor);
    void DeleteFirstDisplayedLine(QTextCursor& cursor);
    // Lays the paragraph out at the current width and returns its displayed lines, which the
    // paragraph then keeps as its line count (QTextBlock::lineCount) until it is laid out again.
    int LayOut(const QTextBlock& block) const;
    // The paragraph's displayed lines, told without a layout when it clearly fits on one.
    int CountLines(QTextBlock block);
    void RecountIfRewrapped();
    bool ViewAtBottom() const;
    // Shown, and its window not minimised.
    bool OnScreen() const;

    QStringList pendingLines;
    // Between a show and a hide event.
    bool shown = false;
    // More lines waited off screen than the window keeps, so none before them stays.
    bool pendingReplaceAll = false;
    QTimer insertTimer;
    // Displayed lines of the whole document, kept up to date line by line; valid for the
    // width it was counted at, as a resize or another font wraps every paragraph anew.
    int displayedLines = 0;
    std::optional<int> countedWidth;
    // The width a line is laid out in, known once a paragraph has been laid out at the counted
    // width.
    std::optional<qreal> lineWidth;
    LineFit lineFit{QFont()};
};
