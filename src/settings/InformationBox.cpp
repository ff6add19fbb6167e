#include "settings/InformationBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

void ShowInformation(QWidget* corner, const QString& text) {
    QApplication::beep();
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, corner);
    if (corner != nullptr) {
        box.move(corner->frameGeometry().topLeft());
    }
    box.exec();
}
