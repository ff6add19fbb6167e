/*
 * Reads the TcpExt group from /proc/net/netstat, where a line of counter names is followed by a
 * line of their values, and picks out ListenOverflows and ListenDrops by matching positions in the
 * two lines.
 */
#include "ListenCounters.h"

#include "Loopback.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

ListenCounters ReadListenCounters() {
    // Each group is two lines: "TcpExt: name name ..." then "TcpExt: value value ...".
    std::istringstream lines(ReadWhole("/proc/net/netstat"));
    std::string names;
    std::string values;
    // Lines are consumed two at a time, so a group that is not TcpExt is skipped as a pair.
    while (std::getline(lines, names) && std::getline(lines, values)) {
        if (names.rfind("TcpExt:", 0) != 0) {
            continue;
        }
        const std::vector<std::string> nameList = Words(names);
        const std::vector<std::string> valueList = Words(values);
        ListenCounters counters;
        // Index 0 is the "TcpExt:" prefix in both lines, so matching starts at 1; the shorter line
        // bounds the search.
        for (std::size_t i = 1; i < nameList.size() && i < valueList.size(); ++i) {
            if (nameList[i] == "ListenOverflows") {
                counters.overflows = std::stol(valueList[i]);
            } else if (nameList[i] == "ListenDrops") {
                counters.drops = std::stol(valueList[i]);
            }
        }
        return counters;
    }
    // No TcpExt group, which includes a file that could not be read, gives zeros.
    return {};
}
