// The texts an attack produces: the log lines of connections, disconnects and datagrams and the
// "/nuke" commands for the chat client, joined from literal pieces and values. A host name
// that is empty means the sender has no name, and the forms without a name are used.
#pragma once

#include "sensors/ProbeFinding.h"

#include <cstdint>
#include <string>
#include <string_view>

// 2417 as "2,417": a flood's count must be read at a glance.
std::string WithThousands(std::int64_t number);

std::string ConnectionLine(std::string_view host, std::string_view address,
                           std::uint16_t localPort);
// A connection beyond the port's connection limit, closed as soon as it was seen.
std::string RefusedConnectionLine(std::string_view host, std::string_view address,
                                  std::uint16_t localPort);
std::string DisconnectLine(std::string_view host, std::string_view address,
                           std::uint16_t localPort);
std::string DatagramLine(std::string_view host, std::string_view address, std::uint16_t senderPort,
                         std::uint16_t localPort);
std::string UndeterminedSenderLine(std::uint16_t localPort);
// Datagrams read after the one a notification reports, and discarded without a line of their own.
std::string DiscardedDatagramsLine(std::uint32_t count, std::uint16_t localPort);
// Datagrams the system dropped because the receive buffer was full.
std::string DroppedDatagramsLine(std::uint32_t count, std::uint16_t localPort);
// The received bytes as they came; the event log makes them safe to show.
std::string DataLine(std::string_view data);
// A datagram's data: a DataLine, or for one longer than what was kept of it, its full length
// first, "Data (65,507 bytes, the first 1,024 kept): ...", where the sender's bytes cannot fake it.
std::string DatagramDataLine(std::string_view data, std::uint32_t length, std::uint32_t kept);
// What a connection sent after its first read, added up: "More data: 127.0.0.1 on port 4711
// tcp, 12,345 bytes in 678 reads".
std::string MoreDataLine(std::string_view host, std::string_view address, std::uint16_t localPort,
                         std::uint64_t bytes, std::uint64_t reads);
// A connection closed because it was held longer than any attack needs.
std::string HeldTooLongLine(std::string_view host, std::string_view address,
                            std::uint16_t localPort, int seconds);
// A stealth probe, "Half-open scan: " (or "FIN", "NULL", "Xmas", "ACK", "Maimon", "Odd-flags",
// "Fragmented") in the connection line's form, an odd-flags probe's flags added as " [URG,PSH]";
// a folded finding adds its count, as ", 2,417 half-open probes in 1 s" or ", 1 FIN probe in 1 s".
std::string ProbeLine(const ProbeFinding& probe, std::string_view host);
std::string PortDisabledLine(std::string_view portText, std::uint16_t seconds);
// A probe kind as the history and the events name it: "half-open", "fin", "null", "xmas", "ack",
// "maimon", "odd-flags", "fragmented".
std::string_view ProbeKindName(ProbeKind kind);

// Four arguments after "/nuke": the host name or 0, the address, the local port, the protocol.
std::string ConnectionCommand(std::string_view host, std::string_view address,
                              std::uint16_t localPort);
std::string DatagramCommand(std::string_view host, std::string_view address,
                            std::uint16_t localPort);
