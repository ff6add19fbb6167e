// The log window over QPlainTextEdit, whose document layout knows the wrapped lines of each
// paragraph once the paragraph has been laid out.
//
// Two things make a line cheap to add. Drawing: while the repaint timer runs, the window's
// updates are off, and the tick turns them on again, which draws the window once with all the
// lines added meanwhile. Editing: the deletions run inside an edit block, because a text cursor
// moved outside one works out its on-screen position at once, laying out and shaping the text
// of the paragraph it lands in, which nothing here needs.
#include "app/LogWindow.h"

#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

LogWindow::LogWindow(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Like a classic edit control: wrap between words, and inside a word only when it is wider
    // than the window.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Nothing here is ever undone; keeping undo steps would hold every deleted line in memory.
    setUndoRedoEnabled(false);
    // Log lines are plain Latin text, for which Qt's full text shaping (kerning, ligatures) is
    // cosmetic but costs a third of each line's layout; scripts that need shaping still get it.
    // Only the strategy is set here; family and size still come from the parent.
    QFont plainFont;
    plainFont.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plainFont);
    setMaximumBlockCount(maxLogLines);
    repaintTimer.setSingleShot(true);
    repaintTimer.setInterval(repaintInterval);
    connect(&repaintTimer, &QTimer::timeout, this, &LogWindow::RepaintTimerTick);
}

void LogWindow::AppendLine(const QString& line) {
    HoldRepaint();
    appendPlainText(line);
    if (DisplayedLineCount() > maxDisplayedLines) {
        DeleteFirstDisplayedLine();
    }
}

void LogWindow::Clear() {
    clear();
}

int LogWindow::DisplayedLineCount() const {
    // Paragraphs are laid out lazily (when painted), and all of them again after a resize;
    // laying out the ones not yet done makes their wrapped lines count now.
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    int count = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        layout->ensureBlockLayout(block);
        count += block.layout()->lineCount();
    }
    return count;
}

void LogWindow::RepaintTimerTick() {
    repaintTimer.stop();
    // Turning updates on again schedules one drawing of the whole window.
    setUpdatesEnabled(true);
}

void LogWindow::HoldRepaint() {
    if (!repaintTimer.isActive()) {
        setUpdatesEnabled(false);
        repaintTimer.start();
    }
}

void LogWindow::DeleteFirstDisplayedLine() {
    const QTextBlock first = document()->firstBlock();
    QTextCursor cursor(first);
    cursor.beginEditBlock();
    if (first.layout()->lineCount() > 1) {
        cursor.setPosition(first.position() + first.layout()->lineAt(0).textLength(),
                           QTextCursor::KeepAnchor);
    } else {
        // The whole paragraph with the paragraph break after it.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    cursor.endEditBlock();
}
