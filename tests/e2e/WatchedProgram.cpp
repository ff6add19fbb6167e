/*
 * Builds the program under test from a WatchSetup and drives it through its own ZembrikProcess.
 * SettingsText renders the setup as registry-style text, and the constructor seeds that text and a
 * hosts file before anything runs. Start launches the program and records how many log lines
 * existed once every port reported. NewMessages and WaitForMessages then look only at what came
 * after that point. Before Start succeeds, startLines is 0 and both see the whole log.
 */
#include "e2e/WatchedProgram.h"

#include "support/TempDir.h"

#include <QThread>

#include <algorithm>
#include <regex>

// Every value is written as a quoted string and booleans as "1" or "0", so scanports 3 becomes
// "scanports"="3".
std::string SettingsText(const WatchSetup& setup) {
    std::string text =
        "[software\\Zembrik 2.0\\Options]\n"
        "\"firstrun\"=\"0\"\n"
        "\"killportscan\"=\"" +
        std::string(setup.killportscan ? "1" : "0") + "\"\n" + "\"scanports\"=\"" +
        std::to_string(setup.scanports) + "\"\n" + "\"scanseconds\"=\"" +
        std::to_string(setup.scanseconds) + "\"\n" + "\"stealthscans\"=\"" +
        (setup.stealthscans ? "1" : "0") + "\"\n" + "\"scanunproven\"=\"" +
        (setup.scanunproven ? "1" : "0") + "\"\n";
    // The Fragments section is written only when there are fragments; its keys are frag0, frag1
    // and so on, in vector order.
    if (!setup.fragments.empty()) {
        text += "\n[software\\Zembrik 2.0\\Fragments]\n";
        for (std::size_t i = 0; i < setup.fragments.size(); ++i) {
            text += "\"frag" + std::to_string(i) + "\"=\"" + setup.fragments[i] + "\"\n";
        }
    }
    // Each port gets a subsection numbered by its index in setup.ports: ports[0] = {5000, "tcp"}
    // gives ...\port0 with "number"="5000" and "protocol"="tcp". usedefaults is always written as
    // "0".
    for (std::size_t i = 0; i < setup.ports.size(); ++i) {
        const WatchedPort& port = setup.ports[i];
        text += "\n[software\\Zembrik 2.0\\Portlist\\port" + std::to_string(i) + "]\n" +
                "\"number\"=\"" + std::to_string(port.port) + "\"\n" + "\"protocol\"=\"" +
                port.protocol + "\"\n" + "\"usedefaults\"=\"0\"\n" + "\"disable\"=\"" +
                (port.disable ? "1" : "0") + "\"\n" + "\"disablesecs\"=\"" +
                std::to_string(port.disablesecs) + "\"\n";
    }
    return text;
}

// portCount is fixed here from the setup; Start compares its count of start-up lines against it.
WatchedProgram::WatchedProgram(const WatchSetup& setup) : portCount(setup.ports.size()) {
    process.SeedSettings(SettingsText(setup));
    std::string hosts;
    for (const std::string& line : setup.hosts) {
        hosts += line + "\n";
    }
    // The hosts file sits in the process's directory, and its path reaches the program through the
    // environment, which ZembrikProcess applies only at Start.
    const std::string hostsPath = process.Dir().File("hosts");
    WriteFile(hostsPath, hosts);
    process.SetEnv("ZEMBRIK_HOSTS", hostsPath);
}

bool WatchedProgram::Start() {
    if (!process.Start()) {
        return false;
    }
    // Each port ends its start-up with one of these lines; others may come before them (a UDP
    // port's receive buffer that the system granted smaller).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms, re-reading the whole log each time, for at most ten seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> lines = process.LogLines();
        // A "Cause: " line ends a port's start-up as well as a ready line, so a port that reports
        // a cause still counts toward the total.
        const auto portsDone = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.find("] Ready using port ") != std::string::npos ||
                   line.find("] Cause: ") != std::string::npos;
        });
        if (portsDone >= static_cast<std::ptrdiff_t>(portCount)) {
            // LogMessages yields one message per log line, so this count also tells NewMessages
            // how many leading messages to drop.
            startLines = lines.size();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

std::vector<std::string> WatchedProgram::NewMessages() const {
    std::vector<std::string> messages = process.LogMessages();
    // The min keeps the erase inside the vector when the log now holds fewer lines than were
    // counted at start-up.
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(startLines, messages.size())));
    return messages;
}

bool WatchedProgram::WaitForMessages(const std::string& message, int count,
                                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> messages = NewMessages();
        // Matches whole messages, not substrings; more copies than count also succeed. Unlike
        // ZembrikProcess::WaitForLogLines, this loop does not stop early when the program has
        // exited.
        if (std::count(messages.begin(), messages.end(), message) >= count) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

std::vector<std::string> WithoutBufferNotes(std::vector<std::string> messages) {
    std::erase_if(messages, [](const std::string& message) {
        // rfind from position 0 is a prefix test.
        return message.rfind("Receive buffer of port ", 0) == 0;
    });
    return messages;
}

bool HasLogStamp(const std::string& line) {
    // The regex is compiled once and matches the whole line: two-digit date and time fields, the
    // literal GMT, then "] " and any text.
    static const std::regex stamp(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d GMT\] .*)");
    return std::regex_match(line, stamp);
}
