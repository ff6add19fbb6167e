// The row of filters above the history's tables: a time range (the last hour, 24 hours, 7 days,
// everything, or from-to), a sender (address, range, or part of an address or name), a port and
// a kind. Changed() says when the user changed one.
#pragma once

#include "history/HistoryFilter.h"

#include <QWidget>

#include <cstdint>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;

class HistoryFilterBar : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryFilterBar(QWidget* parent = nullptr);

    // The filter as set, with a range that ends now measured back from nowMicroseconds.
    HistoryFilter Filter(std::int64_t nowMicroseconds) const;

    // The controls, for tests and for the window's keyboard order.
    QComboBox* Range;
    QDateTimeEdit* From;
    QDateTimeEdit* To;
    QLineEdit* Sender;
    QLineEdit* Port;
    QComboBox* Kind;

  Q_SIGNALS:
    void Changed();
};
