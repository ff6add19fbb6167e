// The log window over QPlainTextEdit, whose document layout knows the wrapped lines of each
// paragraph once the paragraph has been laid out.
#include "app/LogWindow.h"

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
    setMaximumBlockCount(maxLogLines);
}

void LogWindow::AppendLine(const QString& line) {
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

void LogWindow::DeleteFirstDisplayedLine() {
    const QTextBlock first = document()->firstBlock();
    QTextCursor cursor(first);
    if (first.layout()->lineCount() > 1) {
        cursor.setPosition(first.position() + first.layout()->lineAt(0).textLength(),
                           QTextCursor::KeepAnchor);
    } else {
        // The whole paragraph with the paragraph break after it.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}
