// Reverse look-ups are answered by whoever controls the attacker's address space, so a host
// name is hostile input. Only a well-formed host name may reach a log line or a chat-client
// command; anything else is treated as no name at all.
#pragma once

#include <string>
#include <string_view>

// True for a name of at most 255 characters made of dot-separated labels of 1 to 63 letters,
// digits, hyphens and underscores, no label starting or ending with a hyphen. Underscores are
// not allowed by RFC 1123, but real reverse zones hold them and the resolver returns them;
// like the rest they can neither break a line nor start a command option.
bool IsValidHostName(std::string_view name);

// The name when it is valid, otherwise the empty text that means "no host name".
std::string CheckedHostName(std::string_view name);
