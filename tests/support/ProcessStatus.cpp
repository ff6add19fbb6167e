/*
 * Reads /proc/PID/status line by line and returns the first word after the "name:" prefix, which
 * drops the tab.
 */
#include "support/ProcessStatus.h"

#include <fstream>
#include <sstream>

std::string ProcessStatusField(long pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps "Cap" from matching "CapEff:".
        if (line.starts_with(name + ":")) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::string value;
            fields >> value;
            return value;
        }
    }
    return {};
}
