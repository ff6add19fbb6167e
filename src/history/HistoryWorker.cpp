#include "history/HistoryWorker.h"

#include "history/HistoryReader.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// SQLite calls the progress callback after this many steps of its machine: about a millisecond.
constexpr int stepsBetweenChecks = 10000;
// How much the reading thread gives way to the rest of the program (0 to 19).
constexpr int readerNiceness = 10;

void OnEveryFewSteps(HistoryReader& reader, int (*callback)(void*), void* argument) {
    const QVariant handle = reader.Database().driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (auto* database = *static_cast<sqlite3* const*>(handle.data())) {
            sqlite3_progress_handler(database, stepsBetweenChecks, callback, argument);
        }
    }
}

}  // namespace

bool HistoryWorker::Ticket::Wanted() const {
    return !worker.stopping && worker.latest[lane] == generation;
}

HistoryWorker::HistoryWorker(QObject* context, std::string path)
    : context(context), path(std::move(path)), thread([this] { Run(); }) {}

HistoryWorker::~HistoryWorker() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        queue.clear();
    }
    wake.notify_one();
    thread.join();
}

void HistoryWorker::Submit(Lane lane, Job job) {
    Queue(lane, ++latest[lane], std::move(job));
}

void HistoryWorker::Continue(Lane lane, Job job) {
    Queue(lane, latest[lane], std::move(job));
}

void HistoryWorker::Cancel(Lane lane) {
    ++latest[lane];
}

void HistoryWorker::Queue(Lane lane, int generation, Job job) {
    {
        const std::lock_guard lock(mutex);
        queue.push_back({lane, generation, std::move(job)});
        ++pending;
    }
    wake.notify_one();
}

bool HistoryWorker::Busy() const {
    return pending > 0;
}

void HistoryWorker::Post(std::function<void()> work) const {
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

int HistoryWorker::StopWhenUnwanted(void* worker) {
    const Ticket* ticket = static_cast<HistoryWorker*>(worker)->running;
    return ticket && !ticket->Wanted() ? 1 : 0;
}

void HistoryWorker::Run() {
    // The thread that takes the attacks goes first when both want the processor.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), readerNiceness);
    // The connection belongs to this thread: opened here and closed here. A file that could not
    // be read (not there yet, say) is tried again for the next job.
    std::unique_ptr<HistoryReader> reader;
    // Declared after the reader, so the statements go before the connection they run on.
    std::array<QSqlQuery, laneCount> held;
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) {
                break;
            }
            next = std::move(queue.front());
            queue.pop_front();
        }
        const Ticket ticket(*this, next.lane, next.generation, held[next.lane]);
        if (ticket.Wanted()) {
            if (!reader || !reader->IsOpen()) {
                for (QSqlQuery& query : held) {
                    query = QSqlQuery();
                }
                reader = std::make_unique<HistoryReader>(path);
                if (reader->IsOpen()) {
                    OnEveryFewSteps(*reader, &HistoryWorker::StopWhenUnwanted, this);
                }
            }
            running = &ticket;
            next.job(*reader, ticket);
            running = nullptr;
        }
        --pending;
    }
}
