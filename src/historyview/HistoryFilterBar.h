// The row of filters above the history's tables: a time range (the last hour, 24 hours, 7 days,
// everything, or from-to), a sender (address, range, or part of an address or name), a port and
// a kind; and whether times are shown in UTC instead of local time. Changed() says when the user
// changed one. The from and to dates always show the range chosen.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryFilter.h"

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;

class HistoryFilterBar : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryFilterBar(QWidget* parent = nullptr);

    // The filter as set, with a range that ends now measured back from nowMicroseconds.
    HistoryFilter Filter(std::int64_t nowMicroseconds) const;
    // Whether the range chosen ends now (all but from-to).
    bool EndsNow() const;
    // The clock the window shows times on.
    HistoryClock Clock() const;
    // Chooses from-to over a stretch of time, without saying Changed.
    void ChooseStretch(std::int64_t startMicroseconds, std::int64_t lengthMicroseconds);
    // With everything chosen, shows the oldest attack's time as the range's start.
    void ShowOldest(std::int64_t microseconds);

    // The controls, for tests and for the window's keyboard order.
    QComboBox* Range;
    QDateTimeEdit* From;
    QDateTimeEdit* To;
    QLineEdit* Sender;
    QLineEdit* Port;
    QComboBox* Kind;
    QCheckBox* Utc;

  private:
    // Sets the from and to dates to the range chosen, on the clock chosen.
    void ShowRange();

  Q_SIGNALS:
    void Changed();
};
