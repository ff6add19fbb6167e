// Zembrik: a desktop intrusion alarm that treats every connection to a watched port as an attack.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "platform/Display.h"

#include <QApplication>

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // dates and times in the log follow the user's LC_TIME
    const CommandLine commandLine = ParseCommandLine(ArgumentList(argc, argv));
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
        case CommandLine::Action::ShowVersion:
            std::cout << commandLine.text;
            return 0;
        case CommandLine::Action::Refuse:
            std::cerr << commandLine.text << '\n';
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    if (commandLine.headless) {
        platform::UseOffscreen();
    } else {
        platform::UseOffscreenWithoutDisplay();
    }
    QApplication app(argc, argv);
    return RunZembrik(app, commandLine);
}
