/*
 * Builds the filter row and turns it into a HistoryFilter. Range's items line up with rangeLengths
 * by index, so every range decision reads the length at the current index. ShowRange keeps From
 * and To showing the chosen range on the chosen clock, while ChooseStretch and ShowOldest set
 * those dates from outside. Filter converts the controls into microsecond bounds, a sender, a port
 * and a kind.
 */
#include "historyview/HistoryFilterBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <iterator>

namespace {

// One hour in microseconds: 3,600,000,000.
constexpr std::int64_t hour = 3600LL * 1000 * 1000;

// The ranges of the range box, in its order; 0 stands for everything, -1 for from-to.
constexpr std::int64_t rangeLengths[] = {hour, 24 * hour, 7 * 24 * hour, 0, -1};

}  // namespace

HistoryFilterBar::HistoryFilterBar(QWidget* parent) : QWidget(parent) {
    Range = new QComboBox(this);
    Range->addItems({"Last hour", "Last 24 hours", "Last 7 days", "All", "From-to"});
    // Index 1 is the last 24 hours; the dates start disabled because only from-to enables them.
    Range->setCurrentIndex(1);
    From = new QDateTimeEdit(this);
    To = new QDateTimeEdit(this);
    for (QDateTimeEdit* edit : {From, To}) {
        edit->setDisplayFormat("yyyy-MM-dd HH:mm");
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }
    Utc = new QCheckBox("&UTC", this);
    Utc->setToolTip("Show times in UTC instead of local time");
    Sender = new QLineEdit(this);
    Sender->setPlaceholderText("address, range or name");
    Sender->setClearButtonEnabled(true);
    Port = new QLineEdit(this);
    Port->setPlaceholderText("any");
    // The validator still lets partial text through, so Filter checks the port's range again.
    Port->setValidator(new QIntValidator(1, 65535, Port));
    Port->setMaximumWidth(70);
    Kind = new QComboBox(this);
    // Item 0 means any kind; for the others, the item text itself is used as the filter's kind.
    Kind->addItems({"all kinds", "connection", "datagram", "probe"});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Range);
    layout->addWidget(From);
    layout->addWidget(new QLabel("to", this));
    layout->addWidget(To);
    layout->addWidget(new QLabel("Sender", this));
    layout->addWidget(Sender, 1);
    layout->addWidget(new QLabel("Port", this));
    layout->addWidget(Port);
    layout->addWidget(Kind);
    layout->addWidget(Utc);
    ShowRange();

    connect(Range, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Only from-to has a negative length (-1), so only it makes the dates editable.
        const bool fromTo = rangeLengths[index] < 0;
        From->setEnabled(fromTo);
        To->setEnabled(fromTo);
        ShowRange();
        Q_EMIT Changed();
    });
    // Toggling UTC changes the clock, so Changed is emitted even though the range is the same.
    connect(Utc, &QCheckBox::toggled, this, [this] {
        ShowRange();
        Q_EMIT Changed();
    });
    connect(Kind, &QComboBox::currentIndexChanged, this, &HistoryFilterBar::Changed);
    for (QLineEdit* edit : {Sender, Port}) {
        connect(edit, &QLineEdit::editingFinished, this, &HistoryFilterBar::Changed);
    }
    for (QDateTimeEdit* edit : {From, To}) {
        connect(edit, &QDateTimeEdit::editingFinished, this, &HistoryFilterBar::Changed);
    }
}

bool HistoryFilterBar::EndsNow() const {
    return rangeLengths[Range->currentIndex()] >= 0;
}

HistoryClock HistoryFilterBar::Clock() const {
    return HistoryClock(Utc->isChecked() ? HistoryClock::Zone::Utc : HistoryClock::Zone::Local);
}

void HistoryFilterBar::ShowRange() {
    const Qt::TimeSpec spec = Utc->isChecked() ? Qt::UTC : Qt::LocalTime;
    for (QDateTimeEdit* edit : {From, To}) {
        // The same moments, on the clock now chosen.
        const QDateTime shown = edit->dateTime();
        edit->setTimeSpec(spec);
        if (shown.isValid()) {
            edit->setDateTime(shown.toTimeSpec(spec));
        }
    }
    const std::int64_t length = rangeLengths[Range->currentIndex()];
    if (length >= 0) {
        // A range that ends now: the dates follow it, greyed, ready to be edited from.
        const QDateTime now = QDateTime::currentDateTime().toTimeSpec(spec);
        To->setDateTime(now);
        // With All (length 0), From is left alone for ShowOldest to fill. A length is given in
        // microseconds, and dividing by 1000 gives milliseconds: 24 hours becomes 86,400,000.
        if (length > 0) {
            From->setDateTime(now.addMSecs(-length / 1000));
        }
    }
}

void HistoryFilterBar::ChooseStretch(std::int64_t startMicroseconds,
                                     std::int64_t lengthMicroseconds) {
    // Blocking Range stops the index lambda from running, so neither its enabling of the dates nor
    // Changed happens; the dates are enabled by hand below.
    const QSignalBlocker quiet(Range);
    Range->setCurrentIndex(std::size(rangeLengths) - 1);
    From->setEnabled(true);
    To->setEnabled(true);
    const Qt::TimeSpec spec = Utc->isChecked() ? Qt::UTC : Qt::LocalTime;
    // Microseconds are truncated to milliseconds; To is the start plus the length, so a day's
    // stretch ends exactly one day later.
    From->setDateTime(QDateTime::fromMSecsSinceEpoch(startMicroseconds / 1000).toTimeSpec(spec));
    To->setDateTime(QDateTime::fromMSecsSinceEpoch((startMicroseconds + lengthMicroseconds) / 1000)
                        .toTimeSpec(spec));
}

void HistoryFilterBar::ShowOldest(std::int64_t microseconds) {
    if (rangeLengths[Range->currentIndex()] == 0) {
        From->setDateTime(QDateTime::fromMSecsSinceEpoch(microseconds / 1000)
                              .toTimeSpec(Utc->isChecked() ? Qt::UTC : Qt::LocalTime));
    }
}

HistoryFilter HistoryFilterBar::Filter(std::int64_t nowMicroseconds) const {
    HistoryFilter filter;
    const std::int64_t length = rangeLengths[Range->currentIndex()];
    // A range that ends now gets only a lower bound; All sets no bounds; from-to takes both bounds
    // from the edits, in milliseconds times 1000.
    if (length > 0) {
        filter.fromMicroseconds = nowMicroseconds - length;
    } else if (length < 0) {
        filter.fromMicroseconds = From->dateTime().toMSecsSinceEpoch() * 1000;
        filter.toMicroseconds = To->dateTime().toMSecsSinceEpoch() * 1000;
    }
    filter.sender = Sender->text().trimmed().toStdString();
    // toInt gives 0 for empty or unreadable text, so the port filter is left unset.
    if (const int port = Port->text().toInt(); port > 0 && port <= 65535) {
        filter.port = static_cast<std::uint16_t>(port);
    }
    if (Kind->currentIndex() > 0) {
        filter.kind = Kind->currentText().toStdString();
    }
    return filter;
}
