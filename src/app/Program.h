// The program's entry sequence: application title, the windows in their order, the closing
// signals, the message loop. main() only prepares the platform and calls it.
#pragma once

class QApplication;

// Names the application for the desktop; every window keeps its own caption as it is.
void NameApplication();

int RunZembrik(QApplication& app);
