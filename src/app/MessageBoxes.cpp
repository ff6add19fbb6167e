/*
 * Modal warning boxes with fixed button sets, run with their top-left corner at a given widget's
 * frame corner.
 */
#include "app/MessageBoxes.h"

#include <QPushButton>

namespace {

int RunAtCorner(QMessageBox& box, QWidget* corner) {
    // With a null corner, Qt's own placement is kept.
    if (corner != nullptr) {
        box.move(corner->frameGeometry().topLeft());
    }
    return box.exec();
}

}  // namespace

void ShowWarningNo(QWidget* corner, const QString& text) {
    QMessageBox box(QMessageBox::Warning, "Warning", text, QMessageBox::NoButton, corner);
    box.addButton("&No", QMessageBox::RejectRole);
    RunAtCorner(box, corner);
}

bool AskWarningYesNo(QWidget* corner, const QString& text) {
    QMessageBox box(QMessageBox::Warning, "Warning", text, QMessageBox::NoButton, corner);
    QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
    box.addButton("&No", QMessageBox::NoRole);
    RunAtCorner(box, corner);
    // True only when the Yes button itself was clicked.
    return box.clickedButton() == yes;
}
