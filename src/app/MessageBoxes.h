// The program's modal message boxes: placed with their top-left corner at a given window's
// top-left corner, after the default system beep where the program asks for it.
#pragma once

// ShowInformation, for input errors in dialogs, lives with the options dialog that uses it.
#include "settings/InformationBox.h"

#include <QMessageBox>
#include <QString>

class QWidget;

// A warning with the single button "&No" ("Are you trying to break it?").
void ShowWarningNo(QWidget* corner, const QString& text);

// A warning question with "&Yes" and "&No"; true for "&Yes".
bool AskWarningYesNo(QWidget* corner, const QString& text);
