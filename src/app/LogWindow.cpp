// The log window over QPlainTextEdit, whose document layout knows the wrapped lines of each
// paragraph once the paragraph has been laid out.
//
// Adding a line stays cheap in three ways. Lines that come within an interval are inserted in
// one edit block, which lays out and draws the changed text once per interval instead of once
// per line. The displayed lines are kept as a running count, adjusted by the paragraphs each
// line adds and deletes, instead of walking every paragraph for every line. And the cap on log
// lines is applied here rather than by the document, so the count sees every deletion.
#include "app/LogWindow.h"

#include <QEvent>
#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <utility>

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
    lineFit = LineFit(font());
    insertTimer.setSingleShot(true);
    insertTimer.setInterval(insertInterval);
    connect(&insertTimer, &QTimer::timeout, this, &LogWindow::InsertPendingLines);
}

void LogWindow::AppendLine(const QString& line) {
    if (!OnScreen()) {
        // Off screen (usually the case under a flood, with the program in the tray) a line is
        // never laid out or drawn, and the wait holds no more lines than the window can show.
        pendingLines.append(line);
        while (pendingLines.size() > maxLogLines) {
            pendingLines.removeFirst();
            pendingReplaceAll = true;
        }
        return;
    }
    if (insertTimer.isActive()) {
        pendingLines.append(line);
        return;
    }
    InsertLines({line});
    insertTimer.start();
}

void LogWindow::Clear() {
    pendingLines.clear();
    pendingReplaceAll = false;
    insertTimer.stop();
    clear();
    countedWidth.reset();
}

int LogWindow::DisplayedLineCount() {
    RecountIfRewrapped();
    return displayedLines;
}

void LogWindow::FlushPendingLines() {
    InsertPendingLines();
    insertTimer.stop();
}

void LogWindow::InsertPendingLines() {
    if (pendingLines.isEmpty()) {
        // An interval in which nothing came: the next line goes in at once.
        insertTimer.stop();
        return;
    }
    if (std::exchange(pendingReplaceAll, false)) {
        // Deleting the old lines one by one would only cost time: none of them would stay.
        clear();
        countedWidth.reset();
    }
    InsertLines(std::exchange(pendingLines, {}));
    insertTimer.start();
}

void LogWindow::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    shown = true;
    // A minimised window's widgets are shown all the same; restoring it is told to the window.
    window()->installEventFilter(this);
    if (OnScreen()) {
        InsertPendingLines();
    }
}

void LogWindow::hideEvent(QHideEvent* event) {
    QPlainTextEdit::hideEvent(event);
    shown = false;
    insertTimer.stop();
}

bool LogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::WindowStateChange && OnScreen()) {
        InsertPendingLines();
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void LogWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        countedWidth.reset();
        lineFit = LineFit(font());
    }
    QPlainTextEdit::changeEvent(event);
}

void LogWindow::InsertLines(const QStringList& lines) {
    RecountIfRewrapped();
    const bool atBottom = ViewAtBottom();
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (const QString& line : lines) {
        // Not movePosition, which lays out the paragraph it leaves to know where it stood.
        cursor.setPosition(doc->characterCount() - 1);
        // As appendPlainText: the first line fills the empty paragraph of an empty document.
        if (doc->isEmpty()) {
            displayedLines -= doc->firstBlock().lineCount();
        } else {
            cursor.insertBlock();
        }
        const int firstAdded = cursor.blockNumber();
        // A line breaks into paragraphs at line and paragraph separators, as appendPlainText
        // breaks it.
        cursor.insertText(line);
        for (QTextBlock added = doc->findBlockByNumber(firstAdded); added.isValid();
             added = added.next()) {
            displayedLines += CountLines(added);
        }
        while (doc->blockCount() > maxLogLines) {
            DeleteFirstParagraph(cursor);
        }
        if (displayedLines > maxDisplayedLines) {
            DeleteFirstDisplayedLine(cursor);
        }
    }
    cursor.endEditBlock();
    if (atBottom) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

void LogWindow::DeleteFirstParagraph(QTextCursor& cursor) {
    displayedLines -= document()->firstBlock().lineCount();
    // The paragraph with the paragraph break after it.
    cursor.setPosition(0);
    cursor.setPosition(document()->firstBlock().next().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void LogWindow::DeleteFirstDisplayedLine(QTextCursor& cursor) {
    QTextBlock first = document()->firstBlock();
    const int linesBefore = first.lineCount();
    if (linesBefore == 1) {
        DeleteFirstParagraph(cursor);
        return;
    }
    // The edit block that inserted the paragraph dropped its lines when it ended.
    LayOut(first);
    cursor.setPosition(first.position());
    cursor.setPosition(first.position() + first.layout()->lineAt(0).textLength(),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    displayedLines += LayOut(first) - linesBefore;
}

int LogWindow::CountLines(QTextBlock block) {
    // Laying a paragraph out costs more than all the rest of adding it, and nearly every log
    // line fits on one displayed line.
    if (lineWidth && lineFit.FitsClearly(block.text(), *lineWidth)) {
        block.setLineCount(1);
        return 1;
    }
    const int lines = LayOut(block);
    lineWidth = block.layout()->lineAt(0).width();
    return lines;
}

int LogWindow::LayOut(const QTextBlock& block) const {
    // A paragraph keeps its lines from before a change of its text until they are cleared.
    block.layout()->clearLayout();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    layout->ensureBlockLayout(block);
    return block.lineCount();
}

void LogWindow::RecountIfRewrapped() {
    // Lines wrap at the viewport's width.
    if (countedWidth == viewport()->width()) {
        return;
    }
    // A resize or another font wraps every paragraph anew, and the view lays out only those it
    // paints; all are laid out here to count their lines.
    lineWidth.reset();
    displayedLines = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        displayedLines += LayOut(block);
    }
    countedWidth = viewport()->width();
}

bool LogWindow::OnScreen() const {
    return shown && !window()->isMinimized();
}

bool LogWindow::ViewAtBottom() const {
    // As appendPlainText decides whether to follow new lines: the last paragraph is in view.
    const QRectF last = blockBoundingGeometry(document()->lastBlock()).translated(contentOffset());
    return isVisible() && last.bottom() <= viewport()->rect().bottom();
}
