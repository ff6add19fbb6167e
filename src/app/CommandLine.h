// The program's command line: what a start asks for beyond the settings file. Parsed before the
// application object exists, since the choice of the headless platform must come first.
#pragma once

#include "history/HistoryCommand.h"

#include <QStringList>

#include <string>

struct CommandLine {
    // What the start should do once the line is read.
    enum class Action {
        Run,          // start the program
        ShowHelp,     // print text to stdout, exit 0
        ShowVersion,  // print text to stdout, exit 0
        ShowHistory,  // print the history asked for (history) and exit
        Refuse        // print text to stderr, exit 2
    };

    Action action = Action::Run;
    std::string text;  // help, version or the one-line error

    bool headless = false;        // the offscreen platform even where a display exists
    bool minimized = false;       // start in the tray, or minimised where there is none
    std::string logDir;           // empty: the default rule (LogDirectory.h)
    std::string configFile;       // empty: $XDG_CONFIG_HOME/zembrik/registry
    bool configReadOnly = false;  // never write the settings file (StateFile.h)
    std::string eventsFile;       // empty: the "eventsfile" setting
    std::string historyFile;      // empty: the "historyfile" setting
    // What --history prints; its path is left empty for the start to fill in.
    HistoryRequest history;
};

// Reads the arguments as given to main (the program's name first).
CommandLine ParseCommandLine(const QStringList& arguments);

// The arguments of main as Qt strings, decoded in the locale's encoding.
QStringList ArgumentList(int argc, char** argv);
