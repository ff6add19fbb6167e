/*
 * Reads /proc/<pid>/status for resident and peak resident memory in KiB, and /proc/<pid>/stat for
 * user plus system CPU time, converting it from clock ticks to seconds.
 */
#include "ProcessStats.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Takes the first "Name:" in the text; std::stol skips the blanks after it and stops at " kB". A
// name that is absent gives 0.
long StatusValue(const std::string& status, const std::string& name) {
    const std::size_t at = status.find(name + ":");
    return at == std::string::npos ? 0 : std::stol(status.substr(at + name.size() + 1));
}

}  // namespace

ProcessStats ReadProcessStats(pid_t pid) {
    ProcessStats stats;
    const std::string base = "/proc/" + std::to_string(pid);
    std::stringstream status;
    status << std::ifstream(base + "/status").rdbuf();
    stats.rssKiB = StatusValue(status.str(), "VmRSS");
    stats.peakRssKiB = StatusValue(status.str(), "VmHWM");

    std::string stat;
    std::getline(std::ifstream(base + "/stat"), stat);
    // The command name may hold blanks; the fields after it are counted from its ")".
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // The text begins at the state, the third field of stat, so counting starts at 3; utime and
    // stime are fields 14 and 15.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stol(field);
        } else if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    stats.cpuSeconds = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    return stats;
}
