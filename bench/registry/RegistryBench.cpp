// One start and one exit of the settings file: the file read into a fresh registry, a value
// written and the file saved again. The reference is a file as the program writes it; the
// others are as large as a settings file may be (1 MB).
#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The settings of a program with every slot in use and every fragment set.
std::string UsualFile() {
    std::string text = "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n";
    for (int i = 0; i < 50; ++i) {
        text += "\n[software\\Zembrik 2.0\\Portlist\\port" + std::to_string(i) +
                "]\n\"number\"=\"" + std::to_string(30000 + i) +
                "\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n";
    }
    text += "\n[software\\Zembrik 2.0\\Fragments]\n";
    for (int i = 0; i < 50; ++i) {
        text += "\"frag" + std::to_string(i) + "\"=\"10." + std::to_string(i) + ".\"\n";
    }
    return text;
}

std::string ManySections(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i > 0 ? "\n[" : "[") + std::to_string(i) + "]\n";
    }
    return text;
}

std::string ManyValues() {
    std::string text = "[software\\Zembrik 2.0\\Options]\n";
    for (int i = 0; i < 70000; ++i) {
        text += "\"v" + std::to_string(i) + "\"=\"1\"\n";
    }
    return text;
}

void LoadAndSave(benchmark::State& state, const std::string& text) {
    char pattern[] = "/tmp/registry_bench.XXXXXX";
    const fs::path directory = ::mkdtemp(pattern);
    const std::string path = (directory / "registry").string();
    std::ofstream(path, std::ios::binary) << text;
    int round = 0;
    for (auto _ : state) {
        platform::Registry registry(path);
        platform::RegistryKey key = *registry.OpenKey("\\software\\Zembrik 2.0", true);
        key.WriteString("Options", "round", std::to_string(++round));
        key.Close();
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    fs::remove_all(directory);
}

BENCHMARK_CAPTURE(LoadAndSave, usual_file, UsualFile())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSave, sections_50000, ManySections(50000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSave, sections_100000, ManySections(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndSave, values_70000, ManyValues())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
