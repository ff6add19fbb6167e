// The program's entry sequence: application title, the windows in their order, the closing and
// reload signals, the message loop. main() only reads the command line, prepares the platform
// and calls it.
#pragma once

class QApplication;
struct CommandLine;

int RunZembrik(QApplication& app, const CommandLine& commandLine);
