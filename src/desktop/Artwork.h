// The program's own images, compiled into the program: the application icon (shown in the
// window frame and the tray) and the blank icon the tray flashes with. The About box's
// pictures live beside them under ":/zembrik/about/".
#pragma once

#include <QIcon>

// A red shield with a white "Z", drawn at 32, 48 and 64 pixels.
QIcon ApplicationIcon();

// A fully transparent 32 by 32 icon; alternating with the application icon makes it flash.
QIcon BlankIcon();
