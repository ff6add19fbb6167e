// A list box that reports the user's choice of a line as its Click: a mouse press on any line,
// the selected one included, and every move of the selection by mouse or keyboard. A plain
// list widget reports only changes of the current line, so a click on the line that is
// already selected would go unnoticed. Selecting a line from code sends Click as well; block
// the list's signals where that must run no handler.
#pragma once

#include <QListWidget>

class QMouseEvent;

class ListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit ListBox(QWidget* parent = nullptr);

  Q_SIGNALS:
    void Click();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};
