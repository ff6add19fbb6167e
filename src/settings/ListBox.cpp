#include "settings/ListBox.h"

#include <QMouseEvent>

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            Q_EMIT Click();
        }
    });
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    const int pressedRow = indexAt(event->position().toPoint()).row();
    const bool onCurrentLine = pressedRow >= 0 && pressedRow == currentRow();
    QListWidget::mousePressEvent(event);
    // A press on another line changed the current line, which has sent Click already.
    if (onCurrentLine) {
        Q_EMIT Click();
    }
}
