// Figures of the attack history on a large file:
//   --generate FILE [--attacks N] [--senders S] [--days D]
//       writes N attacks (default 1,000,000) from S senders (10,000) spread over the last D days
//       (90) through the history's own recorder, so incidents are built as in a run.
//   --measure FILE
//       three interleaved rounds of each figure against its reference, a bare SQL statement
//       that selects the same rows: the window shown with the last 24 hours, a sender filter,
//       a port filter, the charts of everything and the per-day chart's counts alone, the CSV
//       of the last 7 days; then medians and ranges, the machine's load, and the file's size
//       per million attacks.
//   --lag FILE [--rounds R]
//       the watch's lag during each action of the history window on FILE: a probe thread
//       connects every 50 ms to a listener served by the GUI thread's event loop, as the watch's
//       listeners are, and the lag of each connection is the time from its connect to its
//       accept there. For each action (open on the last 24 hours, sort by name, a sender text
//       filter, clearing it while sorted by name, the charts of everything, an export of
//       everything as JSON and as CSV) it prints the time until the window shows the result and
//       the longest lag of the connections made meanwhile; R rounds (default 3). Each round
//       begins with the reference: five seconds of probes while nothing is asked, the lag the
//       machine's load alone gives.
//   --prune FILE --keep-days D
//       prunes a copy of FILE to D days and prints the time.
//   --upgrade FILE
//       brings a file of an earlier version up to date and prints the time.
//   --screenshot FILE TABLE_PICTURE CHARTS_PICTURE
//       shows the history window on FILE, its attacks and its charts, and saves them as PNGs.
#include "history/HistoryConnection.h"
#include "history/HistoryExport.h"
#include "history/HistoryPruner.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "historyview/HistoryCharts.h"
#include "historyview/HistoryFilterBar.h"
#include "historyview/HistoryTableModel.h"
#include "historyview/HistoryWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t hour = 3600LL * 1000 * 1000;
constexpr std::int64_t day = 24 * hour;

std::string Argument(const QStringList& arguments, const QString& name, const QString& fallback) {
    const qsizetype at = arguments.indexOf(name);
    return (at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback).toStdString();
}

std::string SenderAddress(int sender) {
    if (sender % 10 == 9) {
        return "2001:db8:" + std::to_string(sender / 256) + ":" + std::to_string(sender % 256) +
               "::1";
    }
    return "10." + std::to_string(sender / 65536 % 256) + "." + std::to_string(sender / 256 % 256) +
           "." + std::to_string(sender % 256);
}

int Generate(const std::string& path, std::int64_t attacks, int senders, int days) {
    std::filesystem::remove(path);
    const HistoryConnection connection(path, HistoryConnection::Mode::Write);
    if (!connection.IsOpen()) {
        std::cerr << connection.Problem() << '\n';
        return 1;
    }
    HistoryRecorder recorder(connection.Database());
    std::mt19937_64 random(42);
    const std::uint16_t ports[] = {21,  22,  23,   25,   53,   80,   110,  135,   137,   139,
                                   443, 445, 1433, 3306, 3389, 5900, 8080, 31337, 12345, 19};
    const std::int64_t end = NowMicroseconds();
    const std::int64_t span = std::int64_t{days} * day;
    std::vector<WatchEvent> batch;
    const auto started = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < attacks; ++i) {
        const int kindDraw = static_cast<int>(random() % 10);
        const EventKind kind = kindDraw < 7   ? EventKind::Connection
                               : kindDraw < 9 ? EventKind::Datagram
                                              : EventKind::Probe;
        // A few senders are busy, most knock now and then.
        const int sender = static_cast<int>(random() % 4 == 0 ? random() % 50 : random() % senders);
        WatchEvent event{
            .kind = kind,
            .text = "generated",
            .senderAddress = SenderAddress(sender),
            .senderName = sender % 3 == 0 ? "host-" + std::to_string(sender) + ".example" : "",
            .senderPort = static_cast<std::uint16_t>(1024 + random() % 60000),
            .watchedPort = ports[random() % std::size(ports)],
            .protocol = kind == EventKind::Datagram ? "udp" : "tcp"};
        event.timeMicroseconds = end - span + span * i / attacks;
        if (kind == EventKind::Probe) {
            event.probeKind = "half-open";
        } else if (kind == EventKind::Datagram) {
            event.data = "ping";
        }
        batch.push_back(std::move(event));
        if (batch.size() == 10000) {
            recorder.Write(batch);
            batch.clear();
        }
    }
    recorder.Write(batch);
    std::cout << "generated " << attacks << " attacks from " << senders << " senders over " << days
              << " days in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
    return 0;
}

double Milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Runs a bare statement to its end: the reference, what the rows cost without the window.
void Bare(HistoryReader& reader, const QString& sql, const QVariantList& values) {
    QSqlQuery query(reader.Database());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i) {
        query.bindValue(i, values[i]);
    }
    query.exec();
    while (query.next()) {
    }
}

// Runs the event loop until done() holds, asleep while it has nothing to do, as Zembrik's own
// loop is. (QCoreApplication::processEvents with a time ignores WaitForMoreEvents: a loop of it
// polls without rest and holds a core, which the reading threads and the scheduler then miss.)
void RunEventsUntil(const std::function<bool()>& done) {
    QTimer look;
    look.start(50);
    QEventLoop loop;
    while (!done()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Runs the event loop until the window shows every answer it asked for.
void WaitForAnswers(const HistoryWindow& window) {
    RunEventsUntil([&window] { return !window.Busy(); });
}

// Runs the event loop for a while.
void RunEventsFor(std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    RunEventsUntil([end] { return std::chrono::steady_clock::now() >= end; });
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int Measure(const std::string& path) {
    HistoryReader reader(path);
    if (!reader.IsOpen()) {
        std::cerr << reader.Problem() << '\n';
        return 1;
    }
    const std::int64_t now = NowMicroseconds();
    const QVariant lastDay = QVariant::fromValue<qint64>(now - day);
    const QVariant lastWeek = QVariant::fromValue<qint64>(now - 7 * day);
    std::map<std::string, std::vector<double>> figures;
    std::vector<std::string> order;
    const auto note = [&](const std::string& name, double value) {
        if (figures.find(name) == figures.end()) {
            order.push_back(name);
        }
        figures[name].push_back(value);
    };
    std::cout << "load before: " << LoadAverage() << '\n';
    for (int round = 1; round <= 3; ++round) {
        HistoryWindow* window = nullptr;
        note("window, last 24 h", Milliseconds([&] {
                 window = new HistoryWindow(path, {});
                 window->show();
                 WaitForAnswers(*window);
             }));
        note("  reference: bare count of the last 24 h", Milliseconds([&] {
                 Bare(reader, "SELECT count(*) FROM attacks WHERE time_us >= ?", {lastDay});
             }));
        note("sender filter 10.0.0.7 (24 h)", Milliseconds([&] {
                 window->Filters->Sender->setText("10.0.0.7");
                 window->Refresh();
                 WaitForAnswers(*window);
             }));
        note("  reference: bare count for the sender", Milliseconds([&] {
                 const auto condition = AttackCondition(window->ShownFilter());
                 Bare(reader, "SELECT count(*) FROM attacks WHERE " + condition.sql,
                      condition.values);
             }));
        note("port filter 23 (24 h)", Milliseconds([&] {
                 window->Filters->Sender->clear();
                 window->Filters->Port->setText("23");
                 window->Refresh();
                 WaitForAnswers(*window);
             }));
        note("  reference: bare count for the port", Milliseconds([&] {
                 const auto condition = AttackCondition(window->ShownFilter());
                 Bare(reader, "SELECT count(*) FROM attacks WHERE " + condition.sql,
                      condition.values);
             }));
        window->Filters->Port->clear();
        note("charts tab, everything (per-day chart, top ports, top senders)", Milliseconds([&] {
                 window->Filters->Range->setCurrentIndex(3);
                 window->Tabs->setCurrentWidget(window->Charts);
                 WaitForAnswers(*window);
             }));
        note("per-day chart's counts, everything",
             Milliseconds([&] { reader.AttacksOverTime({}, day); }));
        note("  reference: bare per-day counts", Milliseconds([&] {
                 Bare(reader,
                      QString("SELECT time_us / %1, kind, sum(count) FROM attacks GROUP BY 1, 2")
                          .arg(day),
                      {});
             }));
        note("CSV of the last 7 days", Milliseconds([&] {
                 std::ofstream out("/dev/null");
                 HistoryFilter lastWeekFilter;
                 lastWeekFilter.fromMicroseconds = now - 7 * day;
                 QSqlQuery rows = reader.Attacks(lastWeekFilter);
                 WriteAttacks(rows, HistoryFormat::Csv, out);
             }));
        note("  reference: bare rows of the last 7 days", Milliseconds([&] {
                 Bare(reader, "SELECT * FROM attacks WHERE time_us >= ?", {lastWeek});
             }));
        delete window;
    }
    std::cout << "load after: " << LoadAverage() << '\n';
    for (const std::string& name : order) {
        std::vector<double> values = figures[name];
        std::cout << name << ":";
        for (const double value : values) {
            std::cout << ' ' << static_cast<int>(value + 0.5);
        }
        std::sort(values.begin(), values.end());
        std::cout << " ms; median " << static_cast<int>(values[1] + 0.5) << " ms, range "
                  << static_cast<int>(values.front() + 0.5) << " to "
                  << static_cast<int>(values.back() + 0.5) << " ms\n";
    }
    QSqlQuery count(reader.Database());
    count.exec("SELECT count(*) FROM attacks");
    count.next();
    const double attacks = count.value(0).toDouble();
    std::cout << "size: " << std::filesystem::file_size(path) / 1048576.0 << " MiB for " << attacks
              << " attacks, " << std::filesystem::file_size(path) / 1048576.0 / attacks * 1e6
              << " MiB per million\n";
    return 0;
}

// Connects to a port every 50 ms from a thread of its own and notes when; the GUI thread's
// accepts take the notes in order, so each connection's lag is its accept's time less its own.
class LagProbe {
  public:
    LagProbe() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] { Accept(); });
        thread = std::thread([this, port = server.serverPort()] { Probe(port); });
    }
    ~LagProbe() {
        stopping = true;
        thread.join();
    }
    // The longest lag since the last call, in milliseconds, and how many connections it saw.
    std::pair<double, int> TakeLongest() {
        // The connections made so far are accepted first.
        QCoreApplication::processEvents();
        const std::pair<double, int> taken{longest, seen};
        longest = 0;
        seen = 0;
        return taken;
    }

  private:
    using Clock = std::chrono::steady_clock;

    void Probe(quint16 port) {
        while (!stopping) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            {
                const std::lock_guard lock(mutex);
                sent.push_back(Clock::now());
            }
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                const std::lock_guard lock(mutex);
                sent.pop_back();
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void Accept() {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            const auto now = Clock::now();
            Clock::time_point connected;
            {
                const std::lock_guard lock(mutex);
                if (sent.empty()) {
                    socket->deleteLater();
                    continue;
                }
                connected = sent.front();
                sent.pop_front();
            }
            longest = std::max(longest,
                               std::chrono::duration<double, std::milli>(now - connected).count());
            ++seen;
            socket->deleteLater();
        }
    }

    QTcpServer server;
    std::mutex mutex;
    std::deque<Clock::time_point> sent;
    std::atomic<bool> stopping{false};
    std::thread thread;
    double longest = 0;
    int seen = 0;
};

int Lag(const std::string& path, int rounds) {
    LagProbe probe;
    std::map<std::string, std::vector<std::pair<double, double>>> figures;
    std::vector<std::string> order;
    // Runs the action, then the event loop until the window shows its result.
    const auto measure = [&](const std::string& name, HistoryWindow& window,
                             const std::function<void()>& action) {
        probe.TakeLongest();
        const auto start = std::chrono::steady_clock::now();
        action();
        WaitForAnswers(window);
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // A probe in flight at the end is counted with this action.
        RunEventsFor(std::chrono::milliseconds(60));
        const auto [longest, seen] = probe.TakeLongest();
        if (figures.find(name) == figures.end()) {
            order.push_back(name);
        }
        figures[name].emplace_back(took, longest);
        std::cout << name << ": " << static_cast<int>(took + 0.5) << " ms, longest lag "
                  << static_cast<int>(longest + 0.5) << " ms over " << seen << " probes"
                  << std::endl;
    };
    const std::string exported = path + ".export";
    std::cout << "load before: " << LoadAverage() << '\n';
    for (int round = 1; round <= rounds; ++round) {
        auto window = std::make_unique<HistoryWindow>(path, HistoryWindow::IgnoreFunction{});
        window->resize(1100, 680);
        // The reference: the same probes while the window waits for nothing.
        measure("reference: nothing asked for 5 s", *window,
                [] { RunEventsFor(std::chrono::seconds(5)); });
        measure("open, last 24 hours", *window, [&] { window->show(); });
        measure("range All", *window, [&] { window->Filters->Range->setCurrentIndex(3); });
        measure("sort by Name", *window, [&] {
            window->Tabs->setCurrentWidget(window->AttackTable);
            window->AttackTable->sortByColumn(attackName, Qt::AscendingOrder);
        });
        measure("sender text filter \"host-1\"", *window, [&] {
            window->Filters->Sender->setText("host-1");
            Q_EMIT window->Filters->Sender->editingFinished();
        });
        measure("clear the filter, sorted by Name", *window, [&] {
            window->Filters->Sender->clear();
            Q_EMIT window->Filters->Sender->editingFinished();
        });
        measure("charts tab, All", *window,
                [&] { window->Tabs->setCurrentWidget(window->Charts); });
        measure("export All as JSON", *window,
                [&] { window->ExportTo(exported, HistoryFormat::Json); });
        measure("export All as CSV", *window,
                [&] { window->ExportTo(exported, HistoryFormat::Csv); });
        std::filesystem::remove(exported);
    }
    std::cout << "load after: " << LoadAverage() << '\n';
    for (const std::string& name : order) {
        std::vector<double> times;
        std::vector<double> lags;
        for (const auto& [took, lag] : figures[name]) {
            times.push_back(took);
            lags.push_back(lag);
        }
        std::sort(times.begin(), times.end());
        std::sort(lags.begin(), lags.end());
        std::cout << name << ": result after " << static_cast<int>(times[times.size() / 2] + 0.5)
                  << " ms (" << static_cast<int>(times.front() + 0.5) << " to "
                  << static_cast<int>(times.back() + 0.5) << "), longest lag "
                  << static_cast<int>(lags.back() + 0.5) << " ms (median of rounds "
                  << static_cast<int>(lags[lags.size() / 2] + 0.5) << ")\n";
    }
    return 0;
}

int Prune(const std::string& path, int keepDays) {
    const std::string copy = path + ".prune-copy";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    const HistoryConnection connection(copy, HistoryConnection::Mode::Write);
    HistoryPruner pruner(connection.Database());
    std::string sentence;
    const double time = Milliseconds([&] {
        pruner.Begin({.days = keepDays, .maxMegabytes = 0}, NowMicroseconds());
        while (pruner.Running()) {
            if (std::string said = pruner.Continue(); !said.empty()) {
                sentence = said;
            }
        }
    });
    std::cout << "pruning to " << keepDays << " days: " << static_cast<int>(time) << " ms ("
              << sentence << ")\n";
    std::filesystem::remove(copy);
    return 0;
}

// Brings a file of an earlier version up to date, as the first start of a new Zembrik does.
int Upgrade(const std::string& path) {
    std::string problem;
    const double time = Milliseconds([&] {
        const HistoryConnection connection(path, HistoryConnection::Mode::Write);
        problem = connection.Problem();
    });
    std::cout << "upgrading: " << static_cast<int>(time) << " ms " << problem << '\n';
    return problem.empty() ? 0 : 1;
}

// The window on the last 7 days, its attacks and then its charts, each saved as a picture.
int Screenshot(const std::string& path, const QString& tablePicture, const QString& chartsPicture) {
    HistoryWindow window(path, {});
    window.resize(1200, 780);
    window.show();
    window.Filters->Range->setCurrentIndex(2);
    window.Tabs->setCurrentWidget(window.AttackTable);
    WaitForAnswers(window);
    window.AttackTable->selectRow(0);
    WaitForAnswers(window);
    if (!window.grab().save(tablePicture)) {
        return 1;
    }
    window.Tabs->setCurrentWidget(window.Charts);
    WaitForAnswers(window);
    QApplication::processEvents();
    return window.grab().save(chartsPicture) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() >= 3 && arguments[1] == "--generate") {
        return Generate(arguments[2].toStdString(),
                        std::stoll(Argument(arguments, "--attacks", "1000000")),
                        std::stoi(Argument(arguments, "--senders", "10000")),
                        std::stoi(Argument(arguments, "--days", "90")));
    }
    if (arguments.size() >= 3 && arguments[1] == "--measure") {
        return Measure(arguments[2].toStdString());
    }
    if (arguments.size() >= 3 && arguments[1] == "--lag") {
        return Lag(arguments[2].toStdString(), std::stoi(Argument(arguments, "--rounds", "3")));
    }
    if (arguments.size() >= 3 && arguments[1] == "--prune") {
        return Prune(arguments[2].toStdString(),
                     std::stoi(Argument(arguments, "--keep-days", "30")));
    }
    if (arguments.size() >= 3 && arguments[1] == "--upgrade") {
        return Upgrade(arguments[2].toStdString());
    }
    if (arguments.size() >= 5 && arguments[1] == "--screenshot") {
        return Screenshot(arguments[2].toStdString(), arguments[3], arguments[4]);
    }
    std::cerr << "usage: history_bench --generate FILE [--attacks N] [--senders S] [--days D]\n"
                 "       history_bench --measure FILE\n"
                 "       history_bench --lag FILE [--rounds R]\n"
                 "       history_bench --prune FILE [--keep-days D]\n"
                 "       history_bench --upgrade FILE\n"
                 "       history_bench --screenshot FILE TABLE_PICTURE CHARTS_PICTURE\n";
    return 2;
}
