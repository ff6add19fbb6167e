// The property that the chat-client link's line format must keep for every list of fields:
// composing them into a line and splitting that line gives the same fields back. Shared by the
// table test and the fuzz target.
#pragma once

#include "platform/DdeProtocol.h"

#include <string>
#include <string_view>
#include <vector>

// True when the fields come back whole from their line, and the line is one line.
inline bool DdeLineRoundTrips(const std::vector<std::string>& fields) {
    const std::vector<std::string_view> views(fields.begin(), fields.end());
    const std::string line = platform::ComposeDdeLine(views);
    if (line.empty() || line.find('\n') != line.size() - 1) {
        return false;
    }
    return platform::SplitDdeLine(std::string_view(line).substr(0, line.size() - 1)) == fields;
}
