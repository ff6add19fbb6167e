// The ignore entries as the user stored them: texts that the watch's ignore rules interpret
// (watch/IgnoreRules.h). Filled from entry 0; an empty entry ends the list for matching.
#pragma once

#include <array>
#include <string>

constexpr int ignoreListSize = 50;

using IgnoreList = std::array<std::string, ignoreListSize>;
