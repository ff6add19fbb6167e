// The main window's log window: a read-only text box with a vertical scroll bar that wraps long
// lines at its width and holds its length near 300 displayed lines, a wrapped part of a line
// counting as one displayed line. Under a flood of lines it is drawn at most every 50 ms, while
// its text is always up to date.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <chrono>

class QWidget;

class LogWindow : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr int maxDisplayedLines = 300;
    // Wrapped lines make the window grow past 300 displayed lines, without end under a flood
    // of long lines; beyond this many log lines the oldest go whole, so memory and the time
    // each line takes stay bounded.
    static constexpr int maxLogLines = 1000;
    // Drawing the window costs several times more than adding a line to it, so lines that
    // come faster than this are drawn together.
    static constexpr std::chrono::milliseconds repaintInterval{50};

    explicit LogWindow(QWidget* parent = nullptr);

    // Adds line at the end; when more than 300 lines are then displayed, deletes the first
    // displayed line only (for a wrapped line, its first part), so a window full of wrapped
    // lines can grow beyond 300. The text changes at once; the drawing follows within
    // repaintInterval.
    void AppendLine(const QString& line);
    void Clear();

    // Lines as displayed at the current width, wrapped parts counted one by one.
    int DisplayedLineCount() const;

    // True while lines added lately wait to be drawn.
    bool RepaintPending() const { return repaintTimer.isActive(); }
    // Tick handler of the repaint timer: draws what was added since the last drawing.
    void RepaintTimerTick();

  private:
    void HoldRepaint();
    void DeleteFirstDisplayedLine();

    QTimer repaintTimer;
};
