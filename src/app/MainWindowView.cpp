// What the port watch shows through the main window: the stats boxes, the status bar, the log
// window, the clipboard, sounds, the tray image, the chat-client link and the warning box.
#include "app/zbmu.h"

#include "app/LogWindow.h"
#include "app/MessageBoxes.h"
#include "desktop/TrayIcon.h"
#include "mirc/MircDDE.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QLineEdit>

void TZBMain::ShowAttackCount(int count) {
    attackCountText.Set(QString::number(count));
}

void TZBMain::ShowLastAttacker(const std::string& text) {
    lastAttackerCopied = false;
    lastAttackerText.Set(QString::fromStdString(text));
}

void TZBMain::CopyLastAttackerToClipboard() {
    // The newest attacker may still wait to be shown; its box is selected once it is.
    lastAttackerCopied = true;
    LastNukeAddress->selectAll();
    QApplication::clipboard()->setText(lastAttackerText.Text());
}

void TZBMain::FlushPacedTexts() {
    attackCountText.Flush();
    lastAttackerText.Flush();
    statusText.Flush();
}

bool TZBMain::event(QEvent* event) {
    // Menus show their items' status tips in the status bar while the pointer moves over them,
    // which would blank the status text; it stays until the program sets another.
    if (event->type() == QEvent::StatusTip) {
        return true;
    }
    return QMainWindow::event(event);
}

void TZBMain::ShowStatus(const std::string& text) {
    statusText.Set(QString::fromStdString(text));
}

void TZBMain::AddLogLine(const std::string& line) {
    LogWindow->AppendLine(QString::fromStdString(line));
}

void TZBMain::PlaySound(const std::string& file) {
    NukeSound.Play(file);
}

void TZBMain::SetTrayImage(TrayImage image) {
    TrayIcon->SetIcon(image == TrayImage::Blank ? blankicon : applicationIcon);
}

void TZBMain::Beep() {
    QApplication::beep();
}

void TZBMain::SendCommand(const std::string& command) {
    if (mircDde) {
        mircDde->SendCommand(command);
    }
}

void TZBMain::SetSwitchEnabled(bool enabled) {
    PortSniffer->setEnabled(enabled);
}

void TZBMain::ShowBreakItWarning(const std::string& text) {
    ShowWarningNo(this, QString::fromStdString(text));
}
