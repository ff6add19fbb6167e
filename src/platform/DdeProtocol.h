// The wire format of the chat-client link, shared by the DDE client and by servers such as the
// chat stub, and where a service's socket lives. One request or answer a line; fields are
// separated by a tab, with backslash, tab, newline and carriage return escaped inside fields:
//
//   CONNECT<tab>topic          answered OK or ERR
//   POKE<tab>item<tab>text     not answered
//   REQUEST<tab>item           answered DATA<tab>text or ERR
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The longest line either side reads; a longer one ends the conversation, so a peer cannot make
// the other side hold unbounded memory.
constexpr std::size_t ddeMaxLineBytes = 4 * 1024 * 1024;

std::string EscapeDdeField(std::string_view text);
// Undoes EscapeDdeField; an unknown escape or a lone backslash at the end is kept as it stands.
std::string UnescapeDdeField(std::string_view field);

// The escaped fields joined by tabs, with the line end. SplitDdeLine gives back exactly the
// fields of any list of at least one field (no list has none: [] and [""] are the same line).
std::string ComposeDdeLine(std::span<const std::string_view> fields);
std::string ComposeDdeLine(std::initializer_list<std::string_view> fields);
// A line (without its end) cut at its tabs, each field unescaped.
std::vector<std::string> SplitDdeLine(std::string_view line);

// A service name is a file name of the socket directory: letters, digits, ".", "_" and "-",
// and neither "." nor "..".
bool IsValidDdeServiceName(std::string_view name);

// The directory holding the services' sockets, inside the private runtime directory; nothing
// when there is no private runtime directory. Not created here: that is the servers' job.
std::optional<std::string> DdeSocketDir();

// The socket of a service (its name lower-cased); nothing for an invalid name, without a
// private runtime directory, or when the path is too long for a local socket address.
std::optional<std::string> DdeSocketPath(std::string_view service);

}  // namespace platform
