/*
 * Reads /proc/net/netstat whole and takes it two lines at a time: a line of counter names, then a
 * line of their values. It returns the four counters from the first pair whose name line starts
 * with "TcpExt:", and zeros when no pair does.
 */
#include "TcpCounters.h"

#include "Loopback.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits on any run of whitespace.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

TcpCounters ReadTcpCounters() {
    // Each group is two lines: "TcpExt: name name ..." then "TcpExt: value value ...".
    std::istringstream lines(ReadWhole("/proc/net/netstat"));
    std::string names;
    std::string values;
    while (std::getline(lines, names) && std::getline(lines, values)) {
        // rfind at position 0 only tests the prefix.
        if (names.rfind("TcpExt:", 0) != 0) {
            continue;
        }
        const std::vector<std::string> nameList = Words(names);
        const std::vector<std::string> valueList = Words(values);
        TcpCounters counters;
        // Index 0 is the "TcpExt:" label on both lines, so counting starts at 1. Names and values
        // pair by position, and entries past the shorter line are ignored.
        for (std::size_t i = 1; i < nameList.size() && i < valueList.size(); ++i) {
            const long value = std::stol(valueList[i]);
            if (nameList[i] == "ListenOverflows") {
                counters.listenOverflows = value;
            } else if (nameList[i] == "ListenDrops") {
                counters.listenDrops = value;
            } else if (nameList[i] == "TCPSynRetrans") {
                counters.synRetransmits = value;
            } else if (nameList[i] == "TCPChallengeACK") {
                counters.challengeAcks = value;
            }
        }
        return counters;
    }
    return {};
}
