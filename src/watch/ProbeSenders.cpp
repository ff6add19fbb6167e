/*
 * Hands each probe to the report callback once its sender's name is known, in the order the names
 * arrive. Resolve asks SenderNames, whose answer may come at once or later; HandBack queues it in
 * ready, and Deliver drains that queue. Deliver pauses whenever the deferred queue says a blocking
 * look-up waits, and tries again on the single-shot timer.
 */
#include "watch/ProbeSenders.h"

#include "net/DeferredQueue.h"
#include "watch/SenderNames.h"

namespace {

constexpr int retryMilliseconds = 50;

}  // namespace

ProbeSenders::ProbeSenders(SenderNames& names, Report report)
    : names(names), report(std::move(report)) {
    retry.setSingleShot(true);
    retry.setInterval(retryMilliseconds);
    QObject::connect(&retry, &QTimer::timeout, [this] { Deliver(); });
}

void ProbeSenders::Resolve(const ProbeFinding& probe) {
    names.Resolve(probe.address,
                  [this, probe](const SenderName& sender) { HandBack(probe, sender); });
}

void ProbeSenders::HandBack(const ProbeFinding& probe, const SenderName& sender) {
    ready.emplace_back(probe, sender);
    Deliver();
}

void ProbeSenders::Deliver() {
    while (!ready.empty()) {
        if (DeferredQueue::Instance().IsWaiting()) {
            // Starting a running single-shot timer restarts it, so the retry comes 50 ms after the
            // latest pause.
            retry.start();
            return;
        }
        const auto [probe, sender] = std::move(ready.front());
        ready.pop_front();
        report(probe, sender);
    }
}
