// The information box that reports an input error in a dialog: the default system beep, then a
// modal box with the single button OK, its top-left corner at the dialog's top-left corner.
#pragma once

#include <QString>

class QWidget;

void ShowInformation(QWidget* corner, const QString& text);
