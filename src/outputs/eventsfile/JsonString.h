// A text as a JSON string, quotes included, for lines written by hand rather than through a
// document object: every quote, backslash and control byte escaped, and each stretch of bytes
// that is not UTF-8 replaced by U+FFFD, so any bytes a sender chose give one valid string that
// cannot end early or break the line.
#pragma once

#include <string>
#include <string_view>

void AppendJsonString(std::string& out, std::string_view text);
