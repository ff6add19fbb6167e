// Decodes one captured frame of the Linux "any" device (cooked headers, version 1 or 2) into the
// TCP segment it carries, over IPv4 or IPv6. Frames come from the network and are hostile: every
// field is checked against the captured length and the lengths the headers announce, and anything
// that is not the first piece of a TCP segment (other protocols, later fragments, truncated or
// malformed headers) gives nothing. A first fragment cut before the TCP flags gives its ports,
// marked flagsCutOff.
#pragma once

#include "sensors/TcpSegment.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// linkType is the capture's data link type (DLT_LINUX_SLL or DLT_LINUX_SLL2).
std::optional<TcpSegment> DecodeFrame(int linkType, const std::uint8_t* frame, std::size_t length);

// The same for a bare IP packet (no link header).
std::optional<TcpSegment> DecodeIpPacket(const std::uint8_t* packet, std::size_t length);
