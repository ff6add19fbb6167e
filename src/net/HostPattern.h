// The matching rule behind a server's host restrictions. An entry made of numbers and "*"
// parts is compared with the dotted address part by part from the left, and comparison stops
// as soon as the rest of either text is used up, so "10.1" matches 10.1.x.y and "*" matches
// everything. Any other entry is a host-name pattern compared the same way with the address's
// host name, which is looked up only when such an entry is reached.
#pragma once

#include <functional>
#include <string>
#include <vector>

// True when an entry matches. hostNameOf is the reverse look-up; its exceptions propagate.
bool MatchesHostPattern(const std::vector<std::string>& entries, const std::string& address,
                        const std::function<std::string(const std::string& address)>& hostNameOf);
