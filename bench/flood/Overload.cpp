/*
 * Two overload measurements against a running FloodTarget, both judged from its log through
 * LogTail. MeasureDatagramBurst sends a burst of UDP datagrams and waits until the log has been
 * quiet for three seconds. It then sorts the new lines into reported, discarded and dropped
 * counts. MeasureBlinding opens connectionLimit connections that each send one byte and waits for
 * their Data lines. It then makes later connections one at a time and counts those whose
 * Connection line appears within two seconds.
 */
#include "Overload.h"

#include "LogTail.h"
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waiting this long without a new line means nothing more comes.
constexpr auto quietLimit = 3s;
// A later attack whose line has not come by then is taken as unseen.
constexpr auto lineWait = 2s;
// How many holding connections MeasureBlinding opens before the later attacks.
constexpr int connectionLimit = 16;

int ConnectTo(std::uint16_t port) {
    const sockaddr_in target = Loopback(port);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A blocking connect, so the handshake has ended one way or the other when this returns.
    connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return fd;
}

}  // namespace

// The line is taken by value so its CR can be stripped. A "UDP from address" line counts one
// report; "Discarded 37 further datagrams on" adds 37 to discarded; "System dropped 5 datagrams
// unread on" adds 5 to dropped; other lines are ignored.
void AccountDatagramLine(std::string line, BurstFigures& figures) {
    static const std::regex discarded(R"(.*\] Discarded (\d+) further datagrams? on .*)");
    static const std::regex dropped(R"(.*\] System dropped (\d+) datagrams? unread on .*)");
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();  // the log's lines end in CR LF
    }
    std::smatch number;
    if (line.find("] UDP from address ") != std::string::npos) {
        ++figures.reported;
    } else if (std::regex_match(line, number, discarded)) {
        figures.discarded += std::stol(number[1]);
    } else if (std::regex_match(line, number, dropped)) {
        figures.dropped += std::stol(number[1]);
    }
}

BurstFigures MeasureDatagramBurst(const FloodTarget& target, long count) {
    // The tail starts before the first send, so every line the burst causes lies after its
    // starting offset.
    LogTail log(target.LogPath(), "");  // every line
    const sockaddr_in address = Loopback(target.UdpPort());
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    BurstFigures figures;
    const auto start = LogTail::Clock::now();
    for (long i = 0; i < count; ++i) {
        const std::string datagram = "burst " + std::to_string(i);
        // sent counts only the sendto calls that accepted the whole datagram.
        figures.sent += sendto(fd, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&address),
                               sizeof address) == static_cast<ssize_t>(datagram.size());
    }
    close(fd);
    // Ends at the first three-second wait that brings no new line.
    for (long seen = 0;;) {
        const long now = log.WaitForMoreThan(seen, quietLimit);
        if (now == seen) {
            break;
        }
        seen = now;
    }
    LogTail::Clock::time_point last = start;
    for (const LogTail::Arrival& arrival : log.Arrivals()) {
        AccountDatagramLine(arrival.line, figures);
        last = arrival.time;
    }
    // Spans from before the first send to the arrival of the last line of any kind; with no lines
    // at all it is 0.
    figures.seconds = std::chrono::duration<double>(last - start).count();
    return figures;
}

BlindingFigures MeasureBlinding(const FloodTarget& target, long laterAttacks) {
    // Both tails start at the log's current end; "x" is the byte each holder sends.
    LogTail data(target.LogPath(), "] Data: x");
    LogTail connections(target.LogPath(), "] Connection: ");
    std::vector<int> holders;
    for (int i = 0; i < connectionLimit; ++i) {
        holders.push_back(ConnectTo(target.TcpPort()));
        send(holders.back(), "x", 1, MSG_NOSIGNAL);  // data ends the hold: no time-out comes
    }
    BlindingFigures figures;
    // Waits until every holder's Data line has appeared, or until three quiet seconds pass; held
    // is how many appeared.
    for (long seen = 0; seen < connectionLimit;) {
        const long now = data.WaitForMoreThan(seen, quietLimit);
        if (now == seen) {
            break;
        }
        seen = now;
    }
    figures.held = data.Matched();
    for (long i = 0; i < laterAttacks; ++i) {
        const long before = connections.Matched();
        const int later = ConnectTo(target.TcpPort());
        ++figures.later;
        // A later attack counts as logged when at least one new Connection line appears within two
        // seconds of its connect.
        figures.laterLogged += connections.WaitForMoreThan(before, lineWait) > before ? 1 : 0;
        close(later);
    }
    // The holders are closed only after all later attacks, so they stay open through the whole
    // measurement.
    for (const int holder : holders) {
        close(holder);
    }
    return figures;
}
