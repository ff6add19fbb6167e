// The text form of the registry file: one section per key, named by its path in square
// brackets, then one value a line:
//
//   [software\Example\Options]
//   "name"="text with \\ \" \n \r \t escaped"
//   "count"=dword:0000003c
//
// Lines starting with ';' and blank lines are ignored. A key without values of its own is
// written only when it has no sub-keys, so that it still exists after the file is read again.
#pragma once

#include "platform/RegistryImage.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RegistryTextProblem {
    int line;  // counted from 1
    std::string what;
};

struct ParsedRegistryText {
    RegistryImage image;
    // Lines that could not be read; they are skipped and the rest of the text is used.
    std::vector<RegistryTextProblem> problems;
};

ParsedRegistryText ParseRegistryText(std::string_view text);
std::string FormatRegistryText(const RegistryImage& image);

}  // namespace platform
