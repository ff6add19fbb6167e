// The program's entry sequence: application title, the windows in their order, the closing and
// reload signals, the message loop. main() only reads the command line, prepares the platform
// and calls it.
#pragma once

class QApplication;
struct CommandLine;

// Names the application for the desktop; every window keeps its own caption as it is.
void NameApplication();

int RunZembrik(QApplication& app, const CommandLine& commandLine);

// `--history`: prints the history the command line asks for from the file this start would
// write; the exit code.
int PrintZembrikHistory(const CommandLine& commandLine);
