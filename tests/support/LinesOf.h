// The lines of a text, as the tests that read a file of one record per line need them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// The lines of text split at each LF (a last line without one counts too).
inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}
