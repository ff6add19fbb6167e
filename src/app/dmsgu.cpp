// The dialog takes its text and icon when it is shown, so they can be set while it is hidden.
#include "app/dmsgu.h"

#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

TDMsg::TDMsg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle("Message");
    setFixedSize(465, 98);

    MsgIcon = new QLabel(this);
    MsgIcon->setGeometry(12, 13, 32, 32);

    MsgText = new QLabel(this);
    MsgText->setGeometry(64, 25, 377, 17);
    QFont font("MS Sans Serif", 10);
    font.setStyleHint(QFont::SansSerif);
    MsgText->setFont(font);
    MsgText->setTextFormat(Qt::PlainText);  // a message is shown as written, never as markup
    QPalette black = MsgText->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    MsgText->setPalette(black);

    OkBtn = new QPushButton("Ok", this);
    OkBtn->setGeometry(195, 69, 75, 25);
    OkBtn->setDefault(true);
    // Without a border icon to close it, the button is the way out.
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TDMsg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TDMsg::FormShow() {
    MsgText->setText(message);
    // The image keeps its own size, as an automatically sized picture does.
    const QPixmap picture = icon.pixmap(icon.availableSizes().value(0, QSize(32, 32)));
    MsgIcon->setPixmap(picture);
    MsgIcon->resize(picture.isNull() ? QSize(32, 32) : picture.size());
}
