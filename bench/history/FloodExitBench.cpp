// What a flood of forged senders leaves for the exit: the history writer takes one attack from
// each of N distinct senders (all within a minute, so every incident is still open), as fast
// as its queue accepts them, and then is destroyed as at the program's end, which writes what
// still waits. Prints, per round, the time to take the flood and the time of the exit (wall
// clock, and the processor time of the process, which a loaded machine changes less), then
// medians and ranges, the machine's load and the date.
//   flood_exit_bench [--senders N] [--rounds R] [--directory DIR]
#include "history/HistoryFilter.h"
#include "history/HistoryWriter.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string SenderAddress(int sender) {
    return "10." + std::to_string(sender / 65536 % 256) + "." + std::to_string(sender / 256 % 256) +
           "." + std::to_string(sender % 256);
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// User and system processor time of the whole process so far.
double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Round {
    double flood = 0;
    double exit = 0;
    double exitProcessor = 0;
};

Round RunRound(const std::filesystem::path& file, int senders) {
    std::filesystem::remove(file);
    auto writer = std::make_unique<HistoryWriter>(
        file.string(), Retention{},
        [](const std::string& sentence) { std::cerr << sentence << '\n'; });
    const std::int64_t start = NowMicroseconds();
    const auto floodStart = Clock::now();
    for (int sender = 0; sender < senders; ++sender) {
        WatchEvent event{.kind = EventKind::Probe,
                         .text = "flood",
                         .senderAddress = SenderAddress(sender),
                         .senderPort = 40000,
                         .watchedPort = 23,
                         .protocol = "tcp"};
        event.probeKind = "fin";
        event.timeMicroseconds = start + std::int64_t{60'000'000} * sender / senders;
        while (!writer->Push(event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Round round;
    round.flood = Seconds(floodStart);
    const auto exitStart = Clock::now();
    const double processorStart = ProcessorSeconds();
    writer.reset();
    round.exit = Seconds(exitStart);
    round.exitProcessor = ProcessorSeconds() - processorStart;
    return round;
}

std::string Figure(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return std::to_string(values[values.size() / 2]) + " s (" + std::to_string(values.front()) +
           " to " + std::to_string(values.back()) + ")";
}

std::string Argument(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) {
            return argv[i + 1];
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int senders = std::stoi(Argument(argc, argv, "--senders", "300000"));
    const int rounds = std::stoi(Argument(argc, argv, "--rounds", "3"));
    const std::filesystem::path directory =
        Argument(argc, argv, "--directory", std::filesystem::temp_directory_path().string());
    const std::filesystem::path file = directory / "flood-exit-bench.sqlite";
    std::vector<double> floods;
    std::vector<double> exits;
    std::vector<double> processor;
    for (int i = 0; i < rounds; ++i) {
        const Round round = RunRound(file, senders);
        std::cout << "round " << i + 1 << ": " << senders << " senders taken in " << round.flood
                  << " s, exit " << round.exit << " s (processor " << round.exitProcessor << " s)"
                  << std::endl;
        floods.push_back(round.flood);
        exits.push_back(round.exit);
        processor.push_back(round.exitProcessor);
    }
    std::filesystem::remove(file);
    std::ifstream load("/proc/loadavg");
    std::string loadText;
    std::getline(load, loadText);
    const std::time_t now = std::time(nullptr);
    std::cout << "senders " << senders << ", rounds " << rounds << "\nflood taken: median "
              << Figure(floods) << "\nexit: median " << Figure(exits)
              << "\nexit processor time: median " << Figure(processor) << "\nload " << loadText
              << ", " << std::asctime(std::gmtime(&now));
    return 0;
}
