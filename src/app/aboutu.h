// The About box: the program's logo, name, contact and acknowledgement lines and three
// pictures. Behind them lies a hidden view: after Ctrl+Z is pressed in the box, clicking the
// third picture shows a curtain, clicking the curtain lifts it off a picture, and clicking that
// picture goes back. The box is created once and hidden between uses.
#pragma once

#include <QDialog>
#include <QRect>

class QLabel;
class QPushButton;
class QTextEdit;

class TAbout : public QDialog {
    Q_OBJECT
  public:
    // The key combination that arms the hidden view.
    static constexpr Qt::Key ArmingKey = Qt::Key_Z;
    static constexpr Qt::KeyboardModifier ArmingModifier = Qt::ControlModifier;

    explicit TAbout(QWidget* parent = nullptr);

    // Shows the box modally, placed at the main window's top-left corner (given as the main
    // window's frame rectangle), and returns the modal result.
    int ShowModal(const QRect& mainWindowRect);

    bool PictureArmed() const { return pictureArmed; }

    // Handlers, reached through the box's own events; public so the behaviour can be driven
    // the way the user drives it.
    void FormShow();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void OkBtnClick();
    void Image3Click();
    void Image4Click();
    void Image5Click();

    QLabel* Logo;
    QTextEdit* AboutInfo;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;
    QPushButton* OkBtn;
    QLabel* Image4;
    QLabel* Image5;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowNormalView();
    void SetHiddenViewShown(bool shown);

    QRect mainWindowRect;
    bool pictureArmed = false;
    bool curtainMoving = false;
};
