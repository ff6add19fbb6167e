// Zembrik: a desktop intrusion alarm that treats every connection to a watched port as an attack.
#include "app/Program.h"
#include "platform/Display.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // dates and times in the log follow the user's LC_TIME
    platform::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    return RunZembrik(app);
}
