// One event's JSON line for the events file: an attack as a flood brings them (short texts, a
// few bytes of data) and one whose sender chose hostile bytes (control bytes, quotes, bytes
// that are not UTF-8), which take the escaping's slow paths.
#include "outputs/eventsfile/JsonEvent.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

WatchEvent FloodAttack() {
    return {.kind = EventKind::Connection,
            .time = 1797106564,
            .text = "TCP connection from address 127.0.0.1 remote port 40000 on local port 23",
            .senderAddress = "127.0.0.1",
            .senderName = "localhost",
            .senderPort = 40000,
            .watchedPort = 23,
            .protocol = "tcp",
            .data = "ping",
            .attackCount = 12345};
}

void JsonLineOfAFloodAttack(benchmark::State& state) {
    const WatchEvent event = FloodAttack();
    for (auto _ : state) {
        benchmark::DoNotOptimize(JsonEventLine(event));
    }
}
BENCHMARK(JsonLineOfAFloodAttack);

void JsonLineOfHostileData(benchmark::State& state) {
    WatchEvent event = FloodAttack();
    std::string hostile;
    for (int i = 0; i < 64; ++i) {
        hostile += "\x01\"\\\xff\xc3\xa9 text\n";
    }
    event.data = hostile;
    for (auto _ : state) {
        benchmark::DoNotOptimize(JsonEventLine(event));
    }
}
BENCHMARK(JsonLineOfHostileData);

}  // namespace

BENCHMARK_MAIN();
