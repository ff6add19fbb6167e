/*
 * Builds the text of every attack report: the log lines for connections, disconnects, datagrams,
 * data, probes and disabled ports, and the "/nuke" chat commands. Each public function joins
 * literal pieces with a few local helpers. SenderText gives a name with its address, or the
 * address alone. WithTcpPort caps the text before the port and appends the port and " tcp".
 * WithThousands groups the digits of counts. The functions keep no state, so they can be called in
 * any order.
 */
#include "watch/AttackLines.h"

#include "sensors/TcpSegment.h"
#include "config/ShortString.h"

#include <utility>

namespace {

// The TCP texts build the part before the local port as a short text, so an extremely long
// host name cuts off the rest of that part rather than the port.
std::string WithTcpPort(std::string prefix, std::uint16_t localPort) {
    // The cap applies before the port is appended, so a long prefix is cut to exactly
    // ShortString::capacity characters while the port number and " tcp" always survive in full.
    if (prefix.size() > ShortString::capacity) {
        prefix.resize(ShortString::capacity);
    }
    return prefix + std::to_string(localPort) + " tcp";
}

std::string SenderText(std::string_view host, std::string_view address) {
    if (host.empty()) {
        return std::string(address);
    }
    return std::string(host) + " (" + std::string(address) + ")";
}

// "1 datagram", "2 datagrams", with the words before "datagram" given.
std::string Datagrams(std::uint32_t count, std::string_view words = "") {
    // The words must carry their own trailing space: count 3 with "further " gives "3 further
    // datagrams", and count 1 with no words gives "1 datagram".
    return std::to_string(count) + " " + std::string(words) +
           (count == 1 ? "datagram" : "datagrams");
}

std::string CommandSender(std::string_view host, std::string_view address) {
    return std::string(host.empty() ? "0" : host) + " " + std::string(address) + " ";
}

const char* ScanName(ProbeKind kind) {
    switch (kind) {
        case ProbeKind::HalfOpen:
            return "Half-open";
        case ProbeKind::Fin:
            return "FIN";
        case ProbeKind::Null:
            return "NULL";
        case ProbeKind::Xmas:
            return "Xmas";
        case ProbeKind::Ack:
            return "ACK";
        case ProbeKind::Maimon:
            return "Maimon";
        case ProbeKind::OddFlags:
            return "Odd-flags";
        case ProbeKind::Fragmented:
            return "Fragmented";
    }
    // Reached only for a value none of the cases names, since the switch has no default.
    return "Stealth";
}

// The name of the probes in a folded count: "half-open" for "2 half-open probes".
const char* ProbesName(ProbeKind kind) {
    switch (kind) {
        case ProbeKind::HalfOpen:
            return "half-open";
        case ProbeKind::OddFlags:
            return "odd-flags";
        case ProbeKind::Fragmented:
            return "fragmented";
        // Only these three kinds are spelled differently inside a count; the others reuse
        // ScanName, so a count reads "1 FIN probe" with the capitals kept.
        default:
            return ScanName(kind);
    }
}

// The flags of an odd-flags probe in the order of the header, as "[URG,PSH]".
std::string FlagsText(std::uint8_t flags) {
    static constexpr std::pair<std::uint8_t, const char*> names[] = {
        {tcpflag::cwr, "CWR"}, {tcpflag::ece, "ECE"}, {tcpflag::urg, "URG"}, {tcpflag::ack, "ACK"},
        {tcpflag::psh, "PSH"}, {tcpflag::rst, "RST"}, {tcpflag::syn, "SYN"}, {tcpflag::fin, "FIN"}};
    std::string text;
    // Set bits are joined with commas in the table's order; a byte with none of the listed bits
    // gives "[]".
    for (const auto& [flag, name] : names) {
        if (flags & flag) {
            text += (text.empty() ? "" : ",") + std::string(name);
        }
    }
    return "[" + text + "]";
}

}  // namespace

std::string WithThousands(std::int64_t number) {
    std::string digits = std::to_string(number);
    // A leading minus is skipped so that it is never grouped with the digits.
    const std::size_t firstDigit = digits.front() == '-' ? 1 : 0;
    // Commas are inserted from the right so the earlier positions stay valid. For 2417 the string
    // has size 4, so one comma goes in at 1, giving "2,417". For -1000 the first digit is at 1, so
    // the comma goes in at 2, giving "-1,000".
    for (std::size_t at = digits.size(); at > firstDigit + 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string ConnectionLine(std::string_view host, std::string_view address,
                           std::uint16_t localPort) {
    return WithTcpPort("Connection: " + SenderText(host, address) + " on port ", localPort);
}

std::string RefusedConnectionLine(std::string_view host, std::string_view address,
                                  std::uint16_t localPort) {
    // The suffix is appended after ConnectionLine's cap, so it is never cut.
    return ConnectionLine(host, address, localPort) + " (connection limit reached, closed)";
}

std::string DisconnectLine(std::string_view host, std::string_view address,
                           std::uint16_t localPort) {
    return WithTcpPort("Disconnect: " + SenderText(host, address) + " on port ", localPort);
}

std::string DatagramLine(std::string_view host, std::string_view address, std::uint16_t senderPort,
                         std::uint16_t localPort) {
    return "UDP from address " + SenderText(host, address) + " remote port " +
           std::to_string(senderPort) + " on local port " + std::to_string(localPort);
}

std::string UndeterminedSenderLine(std::uint16_t localPort) {
    return "Unable to determine source of connection on port " + std::to_string(localPort) + " udp";
}

std::string DiscardedDatagramsLine(std::uint32_t count, std::uint16_t localPort) {
    // For example, 3 and port 53 give "Discarded 3 further datagrams on local port 53 udp".
    return "Discarded " + Datagrams(count, "further ") + " on local port " +
           std::to_string(localPort) + " udp";
}

std::string DroppedDatagramsLine(std::uint32_t count, std::uint16_t localPort) {
    return "System dropped " + Datagrams(count) + " unread on local port " +
           std::to_string(localPort) + " udp";
}

std::string DataLine(std::string_view data) {
    return "Data: " + std::string(data);
}

std::string DatagramDataLine(std::string_view data, std::uint32_t length, std::uint32_t kept) {
    // When the length equals what was kept, nothing was cut and the plain data line is used.
    if (length <= kept) {
        return DataLine(data);
    }
    // For example, length 2000 with 512 kept gives "Data (2,000 bytes, the first 512 kept): "
    // followed by the data.
    return "Data (" + WithThousands(length) + " bytes, the first " + WithThousands(kept) +
           " kept): " + std::string(data);
}

std::string MoreDataLine(std::string_view host, std::string_view address, std::uint16_t localPort,
                         std::uint64_t bytes, std::uint64_t reads) {
    // Exactly 1 takes the singular, as in "1 byte in 1 read".
    return WithTcpPort("More data: " + SenderText(host, address) + " on port ", localPort) + ", " +
           WithThousands(static_cast<std::int64_t>(bytes)) +
           (bytes == 1 ? " byte in " : " bytes in ") +
           WithThousands(static_cast<std::int64_t>(reads)) + (reads == 1 ? " read" : " reads");
}

std::string HeldTooLongLine(std::string_view host, std::string_view address,
                            std::uint16_t localPort, int seconds) {
    // The seconds form part of the capped prefix, so a very long name shortens the sender rather
    // than the port.
    return WithTcpPort("Closed after " + std::to_string(seconds) +
                           " seconds: " + SenderText(host, address) + " on port ",
                       localPort);
}

std::string ProbeLine(const ProbeFinding& probe, std::string_view host) {
    std::string line = WithTcpPort(std::string(ScanName(probe.kind)) + " scan: " +
                                       SenderText(host, probe.address.Text()) + " on port ",
                                   probe.port);
    // The flags come after " tcp", outside the capped part.
    if (probe.kind == ProbeKind::OddFlags) {
        line += " " + FlagsText(probe.flags);
    }
    // Only folded findings get a count, and the "in 1 s" text is fixed.
    if (probe.folded) {
        line += ", " + WithThousands(probe.count) + " " + ProbesName(probe.kind) +
                (probe.count == 1 ? " probe" : " probes") + " in 1 s";
    }
    return line;
}

std::string PortDisabledLine(std::string_view portText, std::uint16_t seconds) {
    return "Port " + std::string(portText) + " disabled for " + std::to_string(seconds) +
           " seconds.";
}

std::string ConnectionCommand(std::string_view host, std::string_view address,
                              std::uint16_t localPort) {
    // The command goes through the same cap as the TCP lines, so an extremely long host name is
    // cut before the port.
    return WithTcpPort("/nuke " + CommandSender(host, address), localPort);
}

std::string DatagramCommand(std::string_view host, std::string_view address,
                            std::uint16_t localPort) {
    // The UDP command has no cap and ends in " udp".
    return "/nuke " + CommandSender(host, address) + std::to_string(localPort) + " udp";
}

// These lowercase names are separate from ScanName's display spellings, such as "Xmas" against
// "xmas".
std::string_view ProbeKindName(ProbeKind kind) {
    switch (kind) {
        case ProbeKind::HalfOpen:
            return "half-open";
        case ProbeKind::Fin:
            return "fin";
        case ProbeKind::Null:
            return "null";
        case ProbeKind::Xmas:
            return "xmas";
        case ProbeKind::Ack:
            return "ack";
        case ProbeKind::Maimon:
            return "maimon";
        case ProbeKind::OddFlags:
            return "odd-flags";
        case ProbeKind::Fragmented:
            return "fragmented";
    }
    return "probe";
}
