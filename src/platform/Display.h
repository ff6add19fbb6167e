// Chooses Qt's offscreen platform when the process has no display, so the program still
// watches and logs on a headless machine or in a service.
#pragma once

namespace platform {

// Call before the QApplication is created. With neither DISPLAY nor WAYLAND_DISPLAY set (and no
// platform chosen explicitly through QT_QPA_PLATFORM) selects "offscreen" and says so in one
// line on stderr. Returns true when the offscreen platform was chosen here.
bool UseOffscreenWithoutDisplay();

// Call before the QApplication is created. Selects "offscreen" whatever the environment holds,
// for a start that asked to run headless, and says so in one line on stderr.
void UseOffscreen();

}  // namespace platform
