// The message dialog: one message line with an icon and an "Ok" button. The program creates
// it at start and keeps it for whoever needs a plain message window.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

class QLabel;
class QPushButton;

class TDMsg : public QDialog {
    Q_OBJECT
  public:
    explicit TDMsg(QWidget* parent = nullptr);

    // What the next showing displays.
    QString message;
    QIcon icon;

    void FormShow();

    QLabel* MsgIcon;
    QLabel* MsgText;
    QPushButton* OkBtn;

  protected:
    void showEvent(QShowEvent* event) override;
};
