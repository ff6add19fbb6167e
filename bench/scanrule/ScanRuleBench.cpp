// The sender rule under a flood of forged senders, each touching one port once, as a SYN flood
// from random sources reaches the scan guard. Its reference is the plainest table that could do
// the rule's work: an unordered map from every sender ever seen to its ports, never forgotten.
// Rounds take turns (rule, reference, rule, ...) three times per size, and each prints the time
// per attack and the heap in use at the end (glibc's mallinfo2), then the medians and ranges.
#include "watch/SenderScanRule.h"

#include <arpa/inet.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double nanosecondsPerAttack = 0;
    double heapMiB = 0;
};

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

zembrik::IpAddress ForgedSender(std::uint32_t number) {
    // Spread over the address space as a flood's random sources are.
    return zembrik::IpAddress::FromIpv4(htonl(number * 2654435761u));
}

Figures RunRule(std::uint32_t senders) {
    const std::size_t heapBefore = HeapInUse();
    const auto start = Clock::now();
    Figures figures;
    {
        SenderScanRule rule;
        const SenderScanRule::Limits limits{.ports = 3, .window = std::chrono::seconds(60)};
        const Clock::time_point now{};
        int scans = 0;
        for (std::uint32_t i = 0; i < senders; ++i) {
            scans += rule.Touch(ForgedSender(i), static_cast<std::uint16_t>(i % 3 + 1), "tcp", now,
                                limits)
                         ? 1
                         : 0;
        }
        const auto elapsed = Clock::now() - start;
        figures.nanosecondsPerAttack =
            std::chrono::duration<double, std::nano>(elapsed).count() / senders;
        figures.heapMiB = static_cast<double>(HeapInUse() - heapBefore) / (1024.0 * 1024.0);
        if (scans != 0) {
            std::fprintf(stderr, "a forged sender was taken for a scan\n");
            std::exit(1);
        }
    }
    return figures;
}

Figures RunReference(std::uint32_t senders) {
    const std::size_t heapBefore = HeapInUse();
    const auto start = Clock::now();
    Figures figures;
    {
        std::unordered_map<zembrik::IpAddress, std::vector<std::uint32_t>, zembrik::IpAddressHash>
            ports;
        for (std::uint32_t i = 0; i < senders; ++i) {
            std::vector<std::uint32_t>& seen = ports[ForgedSender(i)];
            if (std::find(seen.begin(), seen.end(), i % 3 + 1) == seen.end()) {
                seen.push_back(i % 3 + 1);
            }
        }
        const auto elapsed = Clock::now() - start;
        figures.nanosecondsPerAttack =
            std::chrono::duration<double, std::nano>(elapsed).count() / senders;
        figures.heapMiB = static_cast<double>(HeapInUse() - heapBefore) / (1024.0 * 1024.0);
    }
    return figures;
}

std::string Spread(std::vector<double> values, const char* format) {
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, format, values[values.size() / 2], values.front(),
                  values.back());
    return text;
}

double LoadAverage() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(file);
    }
    return load;
}

}  // namespace

int main() {
    for (const std::uint32_t senders : {100000u, 1000000u}) {
        std::vector<double> ruleTime, ruleHeap, referenceTime, referenceHeap;
        for (int round = 1; round <= 3; ++round) {
            const Figures rule = RunRule(senders);
            const Figures reference = RunReference(senders);
            std::printf(
                "%u senders, round %d, load %.2f: rule %.0f ns/attack %.2f MiB; "
                "unbounded %.0f ns/attack %.2f MiB\n",
                senders, round, LoadAverage(), rule.nanosecondsPerAttack, rule.heapMiB,
                reference.nanosecondsPerAttack, reference.heapMiB);
            ruleTime.push_back(rule.nanosecondsPerAttack);
            ruleHeap.push_back(rule.heapMiB);
            referenceTime.push_back(reference.nanosecondsPerAttack);
            referenceHeap.push_back(reference.heapMiB);
        }
        std::printf("%u senders, median (range): rule %s, %s; unbounded %s, %s\n", senders,
                    Spread(ruleTime, "%.0f ns/attack (%.0f to %.0f)").c_str(),
                    Spread(ruleHeap, "%.2f MiB (%.2f to %.2f)").c_str(),
                    Spread(referenceTime, "%.0f ns/attack (%.0f to %.0f)").c_str(),
                    Spread(referenceHeap, "%.2f MiB (%.2f to %.2f)").c_str());
    }
    return 0;
}
