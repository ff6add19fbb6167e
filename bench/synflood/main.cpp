// Stealth probes against the running program, started headless in a scratch directory:
//   --scenario one    N raw SYNs from 127.0.0.1 to one watched port, as fast as they go out
//   --scenario many   the same from 1,000 addresses of 127.0.0.0/8
//   --scenario fragmented  N SYNs from 1,000 addresses, each cut into two IPv4 fragments (the
//                     first holding 8 bytes of the TCP header), counted as fragmented probes
//   --scenario ipv6ext  N SYNs from ::1 behind IPv6 extension headers (destination options;
//                     hop-by-hop, routing, atomic fragment and destination options; an atomic
//                     fragment), in turn
//   --scenario nmap   nmap -sS (or --scan T: -sT) of ports 1-65535 with three watched ports
//                     and "Block Port Scanners" on
// --stealth off runs the program with stealthscans=0, the reference for CPU and memory.
// --capture helper runs the program as nobody, capturing through a copy of the capture helper
// that holds the capability (as on a desktop); the default, process, runs it as root, capturing
// in its own process (as the system service).
// Prints one line: probes sent and counted (from the log lines and their folded counts), the
// program's CPU seconds and RSS growth over the run, and the time from the first probe to the
// last probe counted (floods) or to the lock-down line (nmap). Needs root (raw packets).
#include "Loopback.h"
#include "ProcessStats.h"
#include "support/RawTcpSender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Options {
    std::string build = "build";
    std::string scenario = "one";
    std::string scan = "S";
    int count = 10000;
    bool stealth = true;
    bool throughHelper = false;
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--build") {
            options.build = value;
        } else if (name == "--scenario") {
            options.scenario = value;
        } else if (name == "--scan") {
            options.scan = value;
        } else if (name == "--count") {
            options.count = std::stoi(value);
        } else if (name == "--stealth") {
            options.stealth = value != "off";
        } else if (name == "--capture") {
            options.throughHelper = value == "helper";
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    return options;
}

// Zembrik in a scratch directory, watching the ports; reverse look-ups come from a hosts file
// that names nobody, so no look-up leaves the machine.
class Program {
  public:
    Program(const std::string& build, const std::vector<std::uint16_t>& ports, bool killportscan,
            bool stealth, bool throughHelper) {
        char pattern[] = "/tmp/zembrik-synflood-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("cannot make a scratch directory");
        }
        scratch = pattern;
        fs::create_directories(scratch + "/work");
        fs::create_directories(scratch + "/config/zembrik");
        fs::create_directories(scratch + "/run");
        fs::permissions(scratch + "/run", fs::perms::owner_all);
        std::ofstream settings(scratch + "/config/zembrik/registry");
        settings << "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n\"killportscan\"=\""
                 << (killportscan ? 1 : 0) << "\"\n\"stealthscans\"=\"" << (stealth ? 1 : 0)
                 << "\"\n";
        for (std::size_t i = 0; i < ports.size(); ++i) {
            settings << "\n[software\\Zembrik 2.0\\Portlist\\port" << i << "]\n\"number\"=\""
                     << ports[i] << "\"\n\"protocol\"=\"tcp\"\n";
        }
        settings.close();
        std::ofstream(scratch + "/hosts") << "127.0.0.1 -\n";
        const std::string program = fs::absolute(build).string() + "/src/app/zembrik";
        const std::string helper = scratch + "/zembrik-capture";
        if (throughHelper) {
            InstallHelper(fs::absolute(build).string() + "/src/capture/zembrik-capture", helper);
        }
        pid = fork();
        if (pid == 0) {
            if (throughHelper) {
                setenv("ZEMBRIK_CAPTURE_HELPER", helper.c_str(), 1);
                if (setgroups(1, &helperGroup) != 0 || setresgid(user, user, user) != 0 ||
                    setresuid(user, user, user) != 0) {
                    _exit(126);
                }
            }
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
            setenv("ZEMBRIK_HOSTS", (scratch + "/hosts").c_str(), 1);
            const int output = open((scratch + "/output").c_str(), O_WRONLY | O_CREAT, 0600);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            if (chdir((scratch + "/work").c_str()) == 0) {
                execl(program.c_str(), program.c_str(), nullptr);
            }
            _exit(127);
        }
        const auto end = Clock::now() + 10s;
        while (Count("Ready using port") < static_cast<long>(ports.size())) {
            if (Clock::now() > end) {
                throw std::runtime_error("the program did not open its ports");
            }
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(1s);  // the capture starts right after the ports
    }
    ~Program() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        fs::remove_all(scratch);
    }

    pid_t Pid() const { return pid; }
    // The capture helper the program started, if any.
    pid_t HelperPid() const {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                               "/children");
        pid_t child = -1;
        children >> child;
        return child;
    }
    std::string Log() const { return ReadWhole(scratch + "/work/zb2.log"); }
    long Count(const std::string& text) const {
        const std::string log = Log();
        long found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    }
    // Probes counted from the lines of a kind ("Half-open"): one each, or the count a folded
    // line gives.
    long ProbesCounted(const std::string& kind) const {
        static const std::regex folded(", ([0-9,]+) [a-zA-Z-]+ probes? in 1 s");
        std::istringstream lines(Log());
        long counted = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(kind + " scan:") == std::string::npos) {
                continue;
            }
            std::smatch match;
            if (std::regex_search(line, match, folded)) {
                std::string digits = match[1];
                std::erase(digits, ',');
                counted += std::stol(digits);
            } else {
                ++counted;
            }
        }
        return counted;
    }

  private:
    static constexpr uid_t user = 65534;  // nobody
    static constexpr gid_t helperGroup = 4242;

    // The helper reserved to a group of the user, with the capabilities; the scratch directory
    // the user's.
    void InstallHelper(const std::string& built, const std::string& helper) const {
        fs::copy_file(built, helper);
        if (chown(helper.c_str(), 0, helperGroup) != 0 || chmod(helper.c_str(), 0750) != 0 ||
            std::system(("setcap cap_net_raw+ep " + helper).c_str()) != 0) {
            throw std::runtime_error("cannot install the capture helper");
        }
        fs::permissions(scratch,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
            if (entry.path() != helper && lchown(entry.path().c_str(), user, user) != 0) {
                throw std::runtime_error("cannot give the scratch directory to the user");
            }
        }
    }

    std::string scratch;
    pid_t pid = -1;
};

struct Result {
    long sent = 0;        // floods only
    long counted = 0;     // floods only
    double seconds = -1;  // to the last probe counted, or to the lock-down line; -1: never
    long lines = 0;
};

// One probe of a flood scenario: the i-th SYN, as the scenario sends it.
using ProbeSend = std::function<bool(RawTcpSender&, int)>;

ProbeSend FloodProbe(const std::string& scenario, std::uint16_t port) {
    const auto segment = [port](int i, bool manySenders) {
        const int from = manySenders ? i % 1000 : 0;
        return RawSegment{.source = manySenders ? "127.1." + std::to_string(from / 250) + "." +
                                                      std::to_string(1 + from % 250)
                                                : "127.0.0.1",
                          .sourcePort = static_cast<std::uint16_t>(1024 + i % 64000),
                          .destination = "127.0.0.1",
                          .port = port,
                          .flags = 0x02};
    };
    if (scenario == "one" || scenario == "many") {
        return [=](RawTcpSender& sender, int i) {
            return sender.Send(segment(i, scenario == "many"));
        };
    }
    if (scenario == "fragmented") {
        return [=](RawTcpSender& sender, int i) { return sender.SendFragmented(segment(i, true)); };
    }
    if (scenario == "ipv6ext") {
        return [=](RawTcpSender& sender, int i) {
            static const std::vector<std::vector<std::uint8_t>> chains = {
                {IPPROTO_DSTOPTS},
                {IPPROTO_HOPOPTS, IPPROTO_ROUTING, IPPROTO_FRAGMENT, IPPROTO_DSTOPTS},
                {IPPROTO_FRAGMENT}};
            RawSegment probe = segment(i, false);
            probe.source = probe.destination = "::1";
            probe.extensionHeaders = chains[static_cast<std::size_t>(i) % chains.size()];
            return sender.Send(probe);
        };
    }
    throw std::invalid_argument("unknown scenario " + scenario);
}

// With the watcher off nothing is ever counted: the run then lasts as long as a counted one.
Result Flood(const Program& program, const ProbeSend& send, const std::string& kind, int count,
             bool counting) {
    RawTcpSender sender;
    if (!sender.IsOpen()) {
        throw std::runtime_error(sender.Failure());
    }
    Result result;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        result.sent += send(sender, i) ? 1 : 0;
    }
    // Unanswered handshakes count after 5 s; folded sums one second after their first probe.
    const Clock::time_point end = Clock::now() + (counting ? 30s : 2s);
    while (Clock::now() < end) {
        result.counted = program.ProbesCounted(kind);
        if (result.counted >= result.sent) {
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1500ms);  // anything counted twice would show now
    result.counted = program.ProbesCounted(kind);
    result.lines = program.Count(" scan:");
    return result;
}

Result Nmap(const Program& program, const std::string& scan) {
    Result result;
    const Clock::time_point start = Clock::now();
    const std::string command =
        "nmap -n -Pn -T4 --max-retries 1 -s" + scan + " -p 1-65535 127.0.0.1 > /dev/null 2>&1";
    std::atomic<bool> finished{false};
    std::thread nmap([&] {
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "synflood_bench: nmap failed\n");
        }
        finished = true;
    });
    // Until the lock-down, or a while after nmap has ended without one.
    std::optional<Clock::time_point> giveUp;
    while (result.seconds < 0 && (!giveUp || Clock::now() < *giveUp)) {
        if (program.Count("Possible PortScan Detected.") > 0) {
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } else if (finished && !giveUp) {
            giveUp = Clock::now() + 2s;
        }
        std::this_thread::sleep_for(10ms);
    }
    nmap.join();
    result.lines = program.Count(" scan: ") + program.Count("Connection: ");
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = Parse(argc, argv);
        const bool nmap = options.scenario == "nmap";
        std::vector<std::uint16_t> ports = {FreePort(SOCK_STREAM)};
        if (nmap) {
            ports.push_back(FreePort(SOCK_STREAM));
            ports.push_back(FreePort(SOCK_STREAM));
        }
        Program program(options.build, ports, nmap, options.stealth, options.throughHelper);
        const ProcessStats before = ReadProcessStats(program.Pid());
        const pid_t helper = program.HelperPid();
        const auto helperStats = [helper] {
            return helper > 0 ? ReadProcessStats(helper) : ProcessStats{};
        };
        const ProcessStats helperBefore = helperStats();
        const Result result =
            nmap ? Nmap(program, options.scan)
                 : Flood(program, FloodProbe(options.scenario, ports[0]),
                         options.scenario == "fragmented" ? "Fragmented" : "Half-open",
                         options.count, options.stealth);
        const ProcessStats after = ReadProcessStats(program.Pid());
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        const double helperCpu = helperStats().cpuSeconds - helperBefore.cpuSeconds;
        const char* capture = options.throughHelper ? "helper" : "process";
        const long rssGrowth = after.rssKiB - before.rssKiB;
        if (nmap) {
            std::printf(
                "scenario=nmap-s%s capture=%s lines=%ld cpu_s=%.2f helper_cpu_s=%.2f "
                "rss_growth_kib=%ld lockdown_s=%.2f\n",
                options.scan.c_str(), capture, result.lines, cpu, helperCpu, rssGrowth,
                result.seconds);
        } else {
            std::printf(
                "scenario=%s count=%d stealth=%s capture=%s sent=%ld counted=%ld lines=%ld "
                "cpu_s=%.2f helper_cpu_s=%.2f rss_growth_kib=%ld counted_s=%.2f\n",
                options.scenario.c_str(), options.count, options.stealth ? "on" : "off", capture,
                result.sent, result.counted, result.lines, cpu, helperCpu, rssGrowth,
                result.seconds);
        }
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "synflood_bench: %s\n", failure.what());
        return 1;
    }
}
