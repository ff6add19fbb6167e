/*
 * A timer calls Look every intervalMilliseconds. Look asks the worker's thread for the newest
 * attack id and posts it back, and the window is refreshed when that id differs from newestShown.
 * The window sets newestShown through Shown; while it is -1, an answer is only recorded.
 */
#include "historyview/HistoryLiveRefresh.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"
#include "history/HistoryWorker.h"

#include <QTimer>

HistoryLiveRefresh::HistoryLiveRefresh(HistoryWorker& worker, std::function<bool()> mayFollow,
                                       std::function<void()> refresh, QObject* parent)
    : QObject(parent),
      worker(worker),
      mayFollow(std::move(mayFollow)),
      refresh(std::move(refresh)),
      timer(new QTimer(this)) {
    // The timer is a child of this object and starts at construction.
    timer->setInterval(intervalMilliseconds);
    connect(timer, &QTimer::timeout, this, &HistoryLiveRefresh::Look);
    timer->start();
}

void HistoryLiveRefresh::Look() {
    // mayFollow is asked again when the answer arrives, because the window's state may change in
    // between.
    if (!mayFollow()) {
        return;
    }
    worker.Submit(HistoryWorker::newAttacks,
                  [this](HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
                      // -1 means there is no answer, because the reader is closed or failed, and
                      // then nothing is posted.
                      std::int64_t newest = -1;
                      try {
                          newest = reader.IsOpen() ? reader.NewestId() : -1;
                      } catch (const HistoryError&) {
                          // The next look, or the next refresh, says what is wrong.
                      }
                      if (ticket.Wanted() && newest >= 0) {
                          worker.Post([this, newest] {
                              // The newest id is recorded whether or not a refresh happens, so the
                              // same id never triggers a second refresh.
                              if (newestShown >= 0 && newest != newestShown && mayFollow()) {
                                  refresh();
                              }
                              newestShown = newest;
                          });
                      }
                  });
}
