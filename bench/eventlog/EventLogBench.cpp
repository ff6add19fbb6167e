// What one event costs the log: LogMessage with a real file (composed, escaped, written and
// flushed), and AppendLine on a log window kept full by short lines or by a flood of long,
// wrapping lines (the window at its bound of log lines).
#include "app/LogWindow.h"
#include "events/EventLog.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <string>

namespace {

void LogMessageToFile(benchmark::State& state) {
    QTemporaryDir dir;
    EventLog log([](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
    log.Open(dir.filePath("zb2.log").toStdString());
    const std::string message = "Data: " + std::string(state.range(0), '\x01');
    for (auto _ : state) {
        log.LogMessage(message);
    }
}
BENCHMARK(LogMessageToFile)->Arg(20)->Arg(1024);

void AppendToFullWindow(benchmark::State& state) {
    const bool wrapping = state.range(0) != 0;
    LogWindow window;
    window.resize(529, 137);
    window.show();
    const QString line = wrapping ? QString("word ").repeated(50) : QString("short line");
    for (int i = 0; i < 3 * LogWindow::maxLogLines; ++i) {
        window.AppendLine(line);
    }
    for (auto _ : state) {
        window.AppendLine(line);
    }
    state.counters["logLines"] = window.document()->blockCount();
    state.counters["displayedLines"] = window.DisplayedLineCount();
}
BENCHMARK(AppendToFullWindow)->ArgName("wrapping")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
