// A thread of its own that reads the history for the window, so no query, sort, chart or export
// ever runs on the thread that takes the attacks. It holds its own read-only connection, opened
// on the thread and closed with it, and runs the jobs it is given one after another.
//
// Jobs come in lanes (a table, the charts, an export...). A new request in a lane supersedes the
// one before it: a waiting older job is skipped, and a running one is stopped inside SQLite (the
// statement is interrupted), so a user who sorts twice waits for the second sort only. A job asks
// its ticket whether it is still wanted between steps of its own; Cancel stops a lane's job.
// Results go back to the owner's thread through Post, on a context object the owner keeps; when
// that object is gone, so are the results.
#pragma once

#include <QObject>
#include <QSqlQuery>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class HistoryReader;

class HistoryWorker {
  public:
    enum Lane {
        incidentRows,
        attackRows,
        counts,
        charts,
        newAttacks,
        exports,
        // The incident the details pane shows, and its attacks.
        shownIncident,
        shownIncidentAttacks,
        laneCount
    };

    // What a job knows of its request: whether it is still the newest of its lane and not
    // cancelled, and the lane's statement that stays open between its jobs (a table's rows are
    // fetched a page per job).
    class Ticket {
      public:
        Ticket(const HistoryWorker& worker, Lane lane, int generation, QSqlQuery& held)
            : worker(worker), lane(lane), generation(generation), held(held) {}
        bool Wanted() const;
        QSqlQuery& Held() const { return held; }

      private:
        const HistoryWorker& worker;
        Lane lane;
        int generation;
        QSqlQuery& held;
    };
    // Runs on the worker's thread with its reader (open, or with the reason it is not).
    using Job = std::function<void(HistoryReader& reader, const Ticket& ticket)>;

    // context: the owner's object results are posted to; path: the history file.
    HistoryWorker(QObject* context, std::string path);
    // Stops the running job, drops the waiting ones and ends the thread.
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker&) = delete;
    HistoryWorker& operator=(const HistoryWorker&) = delete;

    // A new request in the lane: supersedes the lane's earlier ones.
    void Submit(Lane lane, Job job);
    // More of the lane's current request (the next rows of a table): skipped when a newer
    // request came in the meantime.
    void Continue(Lane lane, Job job);
    // Stops the lane's current request.
    void Cancel(Lane lane);
    // Runs work on the owner's thread, unless the context object is gone by then.
    void Post(std::function<void()> work) const;
    // Whether a job is waiting or running, for the owner's progress indication.
    bool Busy() const;

  private:
    struct Queued {
        Lane lane;
        int generation;
        Job job;
    };
    void Queue(Lane lane, int generation, Job job);
    void Run();
    // SQLite asks this now and then during a statement; a job no longer wanted stops it.
    static int StopWhenUnwanted(void* worker);

    QObject* context;
    const std::string path;
    std::array<std::atomic<int>, laneCount> latest{};
    std::atomic<bool> stopping{false};
    std::atomic<int> pending{0};
    // The job running now, read by SQLite's progress callback on the same thread.
    const Ticket* running = nullptr;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> queue;
    std::thread thread;
};
