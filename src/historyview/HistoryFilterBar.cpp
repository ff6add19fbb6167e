#include "historyview/HistoryFilterBar.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QTimeZone>

namespace {

constexpr std::int64_t hour = 3600LL * 1000 * 1000;

// The ranges of the range box, in its order; 0 stands for everything, -1 for from-to.
constexpr std::int64_t rangeLengths[] = {hour, 24 * hour, 7 * 24 * hour, 0, -1};

}  // namespace

HistoryFilterBar::HistoryFilterBar(QWidget* parent) : QWidget(parent) {
    Range = new QComboBox(this);
    Range->addItems({"Last hour", "Last 24 hours", "Last 7 days", "All", "From-to"});
    Range->setCurrentIndex(1);
    From = new QDateTimeEdit(QDateTime::currentDateTimeUtc().addDays(-1), this);
    To = new QDateTimeEdit(QDateTime::currentDateTimeUtc(), this);
    for (QDateTimeEdit* edit : {From, To}) {
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat("yyyy-MM-dd HH:mm 'UTC'");
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }
    Sender = new QLineEdit(this);
    Sender->setPlaceholderText("address, range or name");
    Sender->setClearButtonEnabled(true);
    Port = new QLineEdit(this);
    Port->setPlaceholderText("any");
    Port->setValidator(new QIntValidator(1, 65535, Port));
    Port->setMaximumWidth(70);
    Kind = new QComboBox(this);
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

    connect(Range, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool fromTo = rangeLengths[index] < 0;
        From->setEnabled(fromTo);
        To->setEnabled(fromTo);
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

HistoryFilter HistoryFilterBar::Filter(std::int64_t nowMicroseconds) const {
    HistoryFilter filter;
    const std::int64_t length = rangeLengths[Range->currentIndex()];
    if (length > 0) {
        filter.fromMicroseconds = nowMicroseconds - length;
    } else if (length < 0) {
        filter.fromMicroseconds = From->dateTime().toMSecsSinceEpoch() * 1000;
        filter.toMicroseconds = To->dateTime().toMSecsSinceEpoch() * 1000;
    }
    filter.sender = Sender->text().trimmed().toStdString();
    if (const int port = Port->text().toInt(); port > 0 && port <= 65535) {
        filter.port = static_cast<std::uint16_t>(port);
    }
    if (Kind->currentIndex() > 0) {
        filter.kind = Kind->currentText().toStdString();
    }
    return filter;
}
