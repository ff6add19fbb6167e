// The flood benchmark: N attacks against the running program (or the bare accept-and-log loop).
// TCP: connections that close at once, optionally after a few bytes of data, with at most C of
// them not yet in the log at any time; the k-th connection line belongs to the k-th connection,
// as they are taken in order. UDP: datagrams, one at a time, each from a port of its own so its
// line is recognised by the remote port, each sent a moment after the previous one's line; a
// datagram whose line does not come is one the program discarded. Reports attacks sent, counted
// from the log and lost, and those unaccounted for (lost, less the datagrams the log says were
// discarded or dropped); attacks per second; the time from an attack to its line in the log
// (median, 99th percentile); peak RSS and RSS growth after the first 1,000 attacks; CPU seconds per
// 1,000 attacks. Two more modes (Zembrik only) count what the log accounts for: udp-burst sends N
// datagrams as fast as the socket takes them; blind holds the TCP port with sixteen connections
// that each sent a byte and then makes N later attacks (Overload.h). The open-loop modes do not
// wait for the log (OpenLoopClient.h): open connects and closes, open-data sends 4 bytes first;
// they report the rates offered and logged, the connect latencies, the kernel's listen-queue
// drops, SYNs and SYN-ACKs sent again and challenge ACKs in the meantime (TcpCounters.h) and
// Zembrik's longest event-loop turn during the flood.
//
//   flood_bench --build DIR [--target zembrik|bare]
//               [--mode tcp|tcp-data|udp|udp-burst|blind|open|open-data] [--count N]
//               [--concurrency C] [--window shown|hidden|minimized] [--sinks on|off]
//               [--history FILE|off]   (where the history goes; default: the scratch directory)
//               [--name NAME]   (how the open-loop output names the target, to tell builds apart)
#include "FloodTarget.h"
#include "LogTail.h"
#include "Loopback.h"
#include "OpenLoopClient.h"
#include "Overload.h"
#include "ProcessStats.h"
#include "TcpCounters.h"
#include "TurnProbeReport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = LogTail::Clock;
using namespace std::chrono_literals;

// Waiting this long without a new line means the rest is lost.
constexpr auto noProgressLimit = 5s;
// A datagram whose line has not come by then is taken as discarded; the next one goes out.
constexpr auto datagramWait = 20ms;
// The handler logs a datagram before it drains the socket, and the drain discards whatever has
// arrived by then (one notification, one attack); the next datagram waits this long after the
// line, so that it is not discarded.
constexpr auto datagramSpacing = 1ms;
constexpr long rssBaselineAttacks = 1000;
const char attackData[] = "GET / HTTP/1.0\r\n";

struct Options {
    std::string build;
    std::string target = "zembrik";
    std::string mode = "tcp";
    long count = 10000;
    long concurrency = 1;
    FloodTarget::Setup setup;
    std::string name;  // how the output names the target; the target by default
};

bool IsOpenLoop(const std::string& mode) {
    return mode == "open" || mode == "open-data";
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--build") {
            options.build = value;
        } else if (name == "--target") {
            options.target = value;
        } else if (name == "--mode") {
            options.mode = value;
        } else if (name == "--count") {
            options.count = std::atol(value.c_str());
        } else if (name == "--concurrency") {
            options.concurrency = std::atol(value.c_str());
        } else if (name == "--window") {
            options.setup.window = value == "hidden"      ? FloodTarget::Window::Hidden
                                   : value == "minimized" ? FloodTarget::Window::Minimized
                                                          : FloodTarget::Window::Shown;
        } else if (name == "--name") {
            options.name = value;
        } else if (name == "--sinks") {
            options.setup.eventsFile = value == "on";
        } else if (name == "--history") {
            options.setup.historyFile = value;
        }
    }
    const bool overload = options.mode == "udp-burst" || options.mode == "blind";
    if (options.build.empty() || (options.target != "zembrik" && options.target != "bare") ||
        (options.mode != "tcp" && options.mode != "tcp-data" && options.mode != "udp" &&
         !overload && !IsOpenLoop(options.mode)) ||
        (overload && options.target != "zembrik") || options.count < 1 || options.concurrency < 1) {
        std::fprintf(stderr,
                     "usage: %s --build DIR [--target zembrik|bare] "
                     "[--mode tcp|tcp-data|udp|udp-burst|blind|open|open-data] [--count N] "
                     "[--concurrency C] [--window shown|hidden|minimized] [--sinks on|off] "
                     "[--history FILE|off]\n",
                     argv[0]);
        std::exit(2);
    }
    if (options.name.empty()) {
        options.name = options.target;
    }
    return options;
}

// A connection that leaves at once, with or without a few bytes of data.
void Connect(const sockaddr_in& target, bool withData) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 && withData) {
        send(fd, attackData, sizeof attackData - 1, MSG_NOSIGNAL);
    }
    close(fd);
}

// A datagram from a fresh socket; returns the port it was sent from.
std::uint16_t SendDatagram(const sockaddr_in& target) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in source = Loopback(0);
    socklen_t length = sizeof source;
    bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    getsockname(fd, reinterpret_cast<sockaddr*>(&source), &length);
    sendto(fd, attackData, sizeof attackData - 1, 0, reinterpret_cast<const sockaddr*>(&target),
           sizeof target);
    close(fd);
    return ntohs(source.sin_port);
}

struct Run {
    std::vector<Clock::time_point> sentAt;  // one per attack sent
    std::vector<double> latenciesMs;        // one per attack counted
    long counted = 0;
    double seconds = 0;
    ProcessStats before;
    ProcessStats atBaseline;  // after the first 1,000 attacks were counted
    ProcessStats after;
};

void NoteBaseline(Run& run, pid_t pid, long counted) {
    if (run.atBaseline.rssKiB == 0 && counted >= rssBaselineAttacks) {
        run.atBaseline = ReadProcessStats(pid);
    }
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Waits until every completed connection has its line, or until none came for a while.
void AwaitLines(LogTail& log, long expected) {
    for (long seen = log.Matched(); seen < expected;) {
        const long now = log.WaitForMoreThan(seen, noProgressLimit);
        if (now == seen) {
            break;
        }
        seen = now;
    }
}

void FloodConnections(const Options& options, const FloodTarget& target, LogTail& log, Run& run) {
    const sockaddr_in address = Loopback(target.TcpPort());
    while (static_cast<long>(run.sentAt.size()) < options.count) {
        const long seen = log.Matched();
        NoteBaseline(run, target.Pid(), seen);
        if (static_cast<long>(run.sentAt.size()) - seen >= options.concurrency) {
            if (log.WaitForMoreThan(seen, noProgressLimit) == seen) {
                break;  // nothing arrives any more
            }
            continue;
        }
        run.sentAt.push_back(Clock::now());
        Connect(address, options.mode == "tcp-data");
    }
    AwaitLines(log, static_cast<long>(run.sentAt.size()));  // the last may be on their way
    const std::vector<LogTail::Arrival> arrivals = log.Arrivals();
    for (std::size_t k = 0; k < arrivals.size() && k < run.sentAt.size(); ++k) {
        run.latenciesMs.push_back(Milliseconds(arrivals[k].time - run.sentAt[k]));
    }
}

void FloodDatagrams(const Options& options, const FloodTarget& target, LogTail& log, Run& run) {
    const sockaddr_in address = Loopback(target.UdpPort());
    std::map<std::string, Clock::time_point> sentFromPort;
    while (static_cast<long>(run.sentAt.size()) < options.count) {
        const long seen = log.Matched();
        NoteBaseline(run, target.Pid(), seen);
        run.sentAt.push_back(Clock::now());
        const std::uint16_t port = SendDatagram(address);
        sentFromPort[" remote port " + std::to_string(port) + " "] = run.sentAt.back();
        log.WaitForMoreThan(seen, datagramWait);
        std::this_thread::sleep_for(datagramSpacing);
    }
    log.WaitForMoreThan(log.Matched(), datagramWait);
    for (const LogTail::Arrival& arrival : log.Arrivals()) {
        for (const auto& [portText, sentAt] : sentFromPort) {
            if (arrival.line.find(portText) != std::string::npos) {
                run.latenciesMs.push_back(Milliseconds(arrival.time - sentAt));
                break;
            }
        }
    }
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

int Overload(const Options& options) {
    const FloodTarget target(FloodTarget::Kind::Zembrik, options.build, options.setup);
    if (options.mode == "blind") {
        const BlindingFigures figures = MeasureBlinding(target, options.count);
        std::printf("build %s mode blind held %ld later %ld later_logged %ld\n",
                    options.build.c_str(), figures.held, figures.later, figures.laterLogged);
        return figures.laterLogged == figures.later ? 0 : 1;
    }
    const BurstFigures figures = MeasureDatagramBurst(target, options.count);
    const long unaccounted = figures.sent - figures.reported - figures.discarded - figures.dropped;
    std::printf(
        "build %s mode udp-burst sent %ld reported %ld discarded %ld dropped %ld unaccounted %ld "
        "seconds %.2f\n",
        options.build.c_str(), figures.sent, figures.reported, figures.discarded, figures.dropped,
        unaccounted, figures.seconds);
    return unaccounted == 0 ? 0 : 1;
}

int FloodOpen(const Options& options) {
    const FloodTarget target(
        options.target == "zembrik" ? FloodTarget::Kind::Zembrik : FloodTarget::Kind::BareLoop,
        options.build, options.setup);
    if (options.target == "zembrik") {
        WaitForTurnIntervalAfter(target.OutputPath(), Clock::now());
    }
    LogTail log(target.LogPath(), target.TcpLinePattern());
    Run run;
    run.before = ReadProcessStats(target.Pid());
    const TcpCounters countersBefore = ReadTcpCounters();
    const Clock::time_point start = Clock::now();
    const OpenLoopFigures client =
        FloodOpenLoop(Loopback(target.TcpPort()), options.count, options.concurrency,
                      options.mode == "open-data" ? 4 : 0,
                      [&](long) { NoteBaseline(run, target.Pid(), log.Matched()); });
    AwaitLines(log, client.completed);
    const TcpCounters countersAfter = ReadTcpCounters();
    const std::vector<LogTail::Arrival> arrivals = log.Arrivals();
    run.counted = static_cast<long>(arrivals.size());
    const Clock::time_point lastLine = arrivals.empty() ? Clock::now() : arrivals.back().time;
    run.after = ReadProcessStats(target.Pid());
    double longestTurn = -1;
    if (options.target == "zembrik") {
        WaitForTurnReportAfter(target.OutputPath(), lastLine);
        longestTurn = LongestTurnMs(ReadWhole(target.OutputPath()), start, lastLine);
    }

    const auto seconds = [&](Clock::time_point end) {
        return std::max(std::chrono::duration<double>(end - start).count(), 1e-6);
    };
    std::printf(
        "target %s mode %s concurrency %ld sent %ld counted %ld lost %ld rate %.0f "
        "offered_rate %.0f connect_p99_ms %.2f connect_max_ms %.2f listen_overflows %ld "
        "listen_drops %ld overflows_before %ld overflows_after %ld syn_retransmits %ld "
        "challenge_acks %ld log_lag_ms %.1f "
        "longest_turn_ms %.1f peak_rss_kib %ld rss_growth_kib %ld cpu_s_per_1000 %.4f "
        "failed %ld unaccounted %ld\n",
        options.name.c_str(), options.mode.c_str(), options.concurrency, client.completed,
        run.counted, client.completed - run.counted,
        static_cast<double>(run.counted) / seconds(lastLine),
        static_cast<double>(client.completed) / seconds(client.end),
        Percentile(client.connectMs, 0.99), Percentile(client.connectMs, 1.0),
        countersAfter.listenOverflows - countersBefore.listenOverflows,
        countersAfter.listenDrops - countersBefore.listenDrops, countersBefore.listenOverflows,
        countersAfter.listenOverflows, countersAfter.synRetransmits - countersBefore.synRetransmits,
        countersAfter.challengeAcks - countersBefore.challengeAcks,
        Milliseconds(lastLine - client.end), longestTurn, run.after.peakRssKiB,
        run.atBaseline.rssKiB == 0 ? 0 : run.after.rssKiB - run.atBaseline.rssKiB,
        (run.after.cpuSeconds - run.before.cpuSeconds) * 1000.0 /
            static_cast<double>(std::max(run.counted, 1L)),
        client.failed, client.completed - run.counted);
    return client.completed == options.count && run.counted == client.completed ? 0 : 1;
}

int Flood(const Options& options) {
    if (options.mode == "udp-burst" || options.mode == "blind") {
        return Overload(options);
    }
    if (IsOpenLoop(options.mode)) {
        return FloodOpen(options);
    }
    const FloodTarget target(
        options.target == "zembrik" ? FloodTarget::Kind::Zembrik : FloodTarget::Kind::BareLoop,
        options.build, options.setup);
    LogTail log(target.LogPath(),
                options.mode == "udp" ? target.UdpLinePattern() : target.TcpLinePattern());
    Run run;
    run.before = ReadProcessStats(target.Pid());
    const Clock::time_point start = Clock::now();
    if (options.mode == "udp") {
        FloodDatagrams(options, target, log, run);
    } else {
        FloodConnections(options, target, log, run);
    }
    const std::vector<LogTail::Arrival> arrivals = log.Arrivals();
    run.counted = static_cast<long>(arrivals.size());
    run.seconds = std::chrono::duration<double>(
                      (arrivals.empty() ? Clock::now() : arrivals.back().time) - start)
                      .count();
    run.after = ReadProcessStats(target.Pid());

    const long sent = static_cast<long>(run.sentAt.size());
    // A datagram that came while the one before was handled is not lost when the log says it
    // was discarded behind that one (one notification, one attack).
    long unaccounted = sent - run.counted;
    if (options.mode == "udp") {
        BurstFigures figures;
        std::istringstream lines(ReadWhole(target.LogPath()));
        for (std::string line; std::getline(lines, line);) {
            AccountDatagramLine(line, figures);
        }
        unaccounted -= figures.discarded + figures.dropped;
    }
    std::printf(
        "target %s%s mode %s concurrency %ld sent %ld counted %ld lost %ld rate %.0f "
        "p50_ms %.2f p99_ms %.2f peak_rss_kib %ld rss_growth_kib %ld cpu_s_per_1000 %.3f "
        "unaccounted %ld\n",
        options.target.c_str(),
        options.setup.window == FloodTarget::Window::Hidden ? " (window hidden)" : "",
        options.mode.c_str(), options.concurrency, sent, run.counted, sent - run.counted,
        static_cast<double>(run.counted) / run.seconds, Percentile(run.latenciesMs, 0.5),
        Percentile(run.latenciesMs, 0.99), run.after.peakRssKiB,
        run.atBaseline.rssKiB == 0 ? 0 : run.after.rssKiB - run.atBaseline.rssKiB,
        (run.after.cpuSeconds - run.before.cpuSeconds) * 1000.0 /
            static_cast<double>(std::max(run.counted, 1L)),
        unaccounted);
    return sent == options.count && unaccounted == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Flood(ParseOptions(argc, argv));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "flood_bench: %s\n", failure.what());
        return 1;
    }
}
