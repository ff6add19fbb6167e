/*
 * Turns the program's arguments into one CommandLine value that names what to do: refuse with a
 * message, show help, show the version, print the history under a filter, or run with the options
 * given. ParseCommandLine declares every option on a QCommandLineParser and rejects unknown
 * options and stray arguments. It then lets help and version end the parse before anything else is
 * read. The run options are copied next, so a history run sees the same files. The history-only
 * options are refused without --history; with it, each is checked in turn into line.history, and
 * each bad value becomes a Refused line that names the option.
 */
#include "app/CommandLine.h"

#include "address/AddressRange.h"

#include <QCommandLineParser>

#include <utility>

namespace {

// Shown above the option list in the help text.
const char* const description =
    "Zembrik watches unused TCP and UDP ports and treats every connection or datagram arriving\n"
    "there as an attack: it logs it to zb2.log, counts it and reacts as set in Options.\n"
    "SIGTERM, SIGINT and SIGHUP close it as its window's close box does; SIGUSR1 re-reads the\n"
    "settings file and re-opens the listeners that changed.";

CommandLine Refused(const QString& programName, const QString& reason) {
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    // For example "zembrik: unexpected argument 'x'. Try 'zembrik --help'."
    line.text = (programName + ": " + reason + " Try '" + programName + " --help'.").toStdString();
    return line;
}

}  // namespace

QStringList ArgumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // Each argument is decoded with the local 8-bit encoding, as the system hands it over.
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    // Qt's own help option would also offer --help-all, listing Qt's options, which this
    // program does not take.
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
    const QCommandLineOption headless(
        "headless", "Run on the offscreen platform, without windows, even where a display exists.");
    const QCommandLineOption minimized(
        "minimized",
        "Start in the tray when \"Use System Tray\" is on and the desktop has a tray, otherwise "
        "minimised.");
    const QCommandLineOption logDir(
        "log-dir",
        "Write zb2.log in DIR (created when missing). Default: $LOGS_DIRECTORY under systemd; "
        "$XDG_STATE_HOME/zembrik when started in / or the home directory; else the working "
        "directory.",
        "DIR");
    const QCommandLineOption config(
        "config", "Use FILE as the settings file instead of $XDG_CONFIG_HOME/zembrik/registry.",
        "FILE");
    const QCommandLineOption configReadOnly(
        "config-read-only",
        "Never write the settings file, so that an administrator's file keeps its comments; "
        "changes made in Options last until exit, and the window position is kept in "
        "$STATE_DIRECTORY/state under systemd, else in $XDG_STATE_HOME/zembrik/state.");
    const QCommandLineOption events(
        "events",
        "Also write every event as a JSON line to FILE, instead of the file the \"eventsfile\" "
        "setting names, for this run only.",
        "FILE");
    const QCommandLineOption historyFile(
        "history-file",
        "Keep the attack history in FILE instead of the file the \"historyfile\" setting names "
        "(default $XDG_STATE_HOME/zembrik/history.sqlite), for this run only.",
        "FILE");
    const QCommandLineOption history(
        "history", "Print the attack history, oldest first, and exit. Works while Zembrik runs.");
    const QCommandLineOption since(
        "since",
        "With --history: only attacks since an age (90m, 24h, 7d) or a UTC DATE "
        "(2026-12-01, 2026-12-01T08:30).",
        "WHEN");
    const QCommandLineOption until(
        "until", "With --history: only attacks before an age or a UTC DATE, as --since takes.",
        "WHEN");
    const QCommandLineOption sender(
        "sender",
        "With --history: only attacks from an address or range (192.0.2.0/24), or whose "
        "address or name holds TEXT.",
        "TEXT");
    const QCommandLineOption port("port", "With --history: only attacks on port P.", "P");
    const QCommandLineOption kind(
        "kind", "With --history: only attacks of a KIND: connection, datagram or probe.", "KIND");
    const QCommandLineOption limit(
        "limit", "With --history: only the newest N attacks (still printed oldest first).", "N");
    const QCommandLineOption format(
        "format", "With --history: print as a table (default), csv or json.", "FORMAT");
    const QCommandLineOption proven(
        "proven",
        "With --history: only attacks whose sender is proven by a completed connection (yes), "
        "or only those whose sender may be forged (no).",
        "yes|no");
    const QCommandLineOption utc("utc",
                                 "With --history: print times in UTC instead of local time.");
    parser.addOptions({help, version, headless, minimized, logDir, config, configReadOnly, events,
                       historyFile, history, since, until, sender, port, kind, limit, format,
                       proven, utc});

    // An empty list falls back to "zembrik", and only the last path part is kept:
    // "/usr/bin/zembrik" gives "zembrik".
    const QString programName = arguments.value(0, "zembrik").section('/', -1);
    // parse fails on an unknown option or on one missing its value, and errorText says which.
    if (!parser.parse(arguments)) {
        return Refused(programName, parser.errorText());
    }
    // Checked before help, so "--help extra" is refused rather than answered.
    if (!parser.positionalArguments().isEmpty()) {
        return Refused(programName,
                       "unexpected argument '" + parser.positionalArguments()[0] + "'.");
    }
    CommandLine line;
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::ShowHelp;
        // Without an application object Qt cannot name the program in the usage line.
        line.text = parser.helpText().replace("<executable_name>", programName).toStdString();
        return line;
    }
    // Help is tested first, so when both --help and --version are set only help is shown.
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::ShowVersion;
        line.text = "zembrik " ZEMBRIK_VERSION "\n";
        return line;
    }
    // These are read for every action still possible, so a history run also takes --history-file,
    // --config and the others.
    line.headless = parser.isSet(headless);
    line.minimized = parser.isSet(minimized);
    line.logDir = parser.value(logDir).toStdString();
    line.configFile = parser.value(config).toStdString();
    line.configReadOnly = parser.isSet(configReadOnly);
    line.eventsFile = parser.value(events).toStdString();
    line.historyFile = parser.value(historyFile).toStdString();
    if (!parser.isSet(history)) {
        for (const QCommandLineOption* option :
             {&since, &until, &sender, &port, &kind, &limit, &format, &proven, &utc}) {
            if (parser.isSet(*option)) {
                // names()[0] is the option's only name, so the message reads "--since needs
                // --history."
                return Refused(programName, "--" + option->names()[0] + " needs --history.");
            }
        }
        return line;
    }
    line.action = CommandLine::Action::ShowHistory;
    HistoryFilter& filter = line.history.filter;
    // One clock reading serves both bounds, so in "--since 24h --until 1h" both ages are measured
    // from the same moment.
    const std::int64_t now = NowMicroseconds();
    for (auto [option, bound] :
         {std::pair{&since, &filter.fromMicroseconds}, std::pair{&until, &filter.toMicroseconds}}) {
        if (parser.isSet(*option)) {
            const QString value = parser.value(*option).trimmed();
            *bound = ParseSince(value.toStdString(), now);
            if (!*bound) {
                return Refused(programName, "--" + option->names()[0] +
                                                " takes an age such as 24h or 7d, or a date such "
                                                "as 2026-12-01, not '" +
                                                parser.value(*option) + "'.");
            }
        }
    }
    // parser.value gives an empty text when --sender is unset.
    filter.sender = parser.value(sender).trimmed().toStdString();
    // Names hold no slash: a sender with one is meant as a range and must be a valid one.
    if (filter.sender.find('/') != std::string::npos && !zembrik::AddressRange::Parse(filter.sender)) {
        return Refused(programName,
                       "--sender takes an address, a range such as 192.0.2.0/24 or "
                       "2001:db8::/64, or a part of an address or name, not '" +
                           parser.value(sender) + "'.");
    }
    if (parser.isSet(port)) {
        bool number = false;
        const uint value = parser.value(port).trimmed().toUInt(&number);
        // toUInt fails on non-digits, and the range test keeps only values that fit in 16 bits, so
        // the cast below is exact; "0" and "70000" are refused.
        if (!number || value == 0 || value > 65535) {
            return Refused(programName, "--port takes a port from 1 to 65535, not '" +
                                            parser.value(port) + "'.");
        }
        filter.port = static_cast<std::uint16_t>(value);
    }
    if (parser.isSet(proven)) {
        const QString value = parser.value(proven).trimmed();
        // Only the exact lower-case words pass, after trimming; "Yes" is refused.
        if (value != "yes" && value != "no") {
            return Refused(programName, "--proven takes yes or no, not '" + value + "'.");
        }
        // yes asks for senders proven by a completed connection, no for those whose sender may be
        // forged.
        filter.senderProven = value == "yes";
    }
    if (parser.isSet(kind)) {
        const QString value = parser.value(kind).trimmed();
        // The kind is kept as its word, one of the three checked here.
        if (value != "connection" && value != "datagram" && value != "probe") {
            return Refused(programName, "--kind takes connection, datagram or probe, not '" +
                                            parser.value(kind) + "'.");
        }
        filter.kind = value.toStdString();
    }
    if (parser.isSet(limit)) {
        bool number = false;
        const qlonglong value = parser.value(limit).trimmed().toLongLong(&number);
        // Zero and negative numbers are refused; the newest N attacks are still printed oldest
        // first.
        if (!number || value <= 0) {
            return Refused(programName, "--limit takes a number of attacks from 1, not '" +
                                            parser.value(limit) + "'.");
        }
        line.history.limit = value;
    }
    if (parser.isSet(utc)) {
        // Without --utc the clock stays as line.history sets it by default.
        line.history.clock = HistoryClock(HistoryClock::Zone::Utc);
    }
    if (parser.isSet(format)) {
        // A word that yields nothing from ParseHistoryFormat is refused, and the message quotes
        // the untrimmed value.
        const auto chosen = ParseHistoryFormat(parser.value(format).trimmed().toStdString());
        if (!chosen) {
            return Refused(programName, "--format takes table, csv or json, not '" +
                                            parser.value(format) + "'.");
        }
        line.history.format = *chosen;
    }
    return line;
}
