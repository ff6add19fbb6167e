// The history window's Live: every two seconds, while the window may follow (Live ticked and the
// rest as the window judges), it asks its reading thread for the newest attack's id and refreshes
// the window when one was written since the window last counted.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class HistoryWorker;
class QTimer;

class HistoryLiveRefresh : public QObject {
  public:
    // How often it looks for new attacks.
    static constexpr int intervalMilliseconds = 2000;

    // mayFollow: whether the window may be refreshed now; refresh: refreshes it.
    HistoryLiveRefresh(HistoryWorker& worker, std::function<bool()> mayFollow,
                       std::function<void()> refresh, QObject* parent);

    // The newest attack's id when the window counted what it shows.
    void Shown(std::int64_t newest) { newestShown = newest; }
    // Looks for new attacks now.
    void Look();

  private:
    HistoryWorker& worker;
    std::function<bool()> mayFollow;
    std::function<void()> refresh;
    QTimer* timer;
    std::int64_t newestShown = -1;
};
