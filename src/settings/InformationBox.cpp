#include "settings/InformationBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

// Captioned with the application title, as the system's own message boxes are.
const char* const applicationTitle = "Zembrik 2.0a";

}  // namespace

void ShowInformation(QWidget* corner, const QString& text) {
    QApplication::beep();
    QMessageBox box(QMessageBox::Information, applicationTitle, text, QMessageBox::Ok, corner);
    if (corner != nullptr) {
        box.move(corner->frameGeometry().topLeft());
    }
    box.exec();
}
