// Names for the senders of stealth probes. A probe waits for its sender's name as a connection
// does (ignore fragments may name hosts), but without blocking the GUI thread: the name comes
// from the watch's sender-name service, and the probe is handed back when it is known. Probes
// are handed back only while no blocking look-up of a connection waits, so a probe is never
// reported in the middle of another attack's handler.
#pragma once

#include "sensors/ProbeFinding.h"
#include "watch/SenderLookup.h"

#include <QTimer>

#include <deque>
#include <functional>
#include <utility>

class SenderNames;

class ProbeSenders {
  public:
    using Report = std::function<void(const ProbeFinding& probe, const SenderName& sender)>;

    ProbeSenders(SenderNames& names, Report report);

    // Looks up the probe's sender (or takes the kept name) and then reports the probe.
    void Resolve(const ProbeFinding& probe);

  private:
    void HandBack(const ProbeFinding& probe, const SenderName& sender);
    // Reports the probes whose names are known, unless a blocking look-up waits.
    void Deliver();

    SenderNames& names;
    Report report;
    std::deque<std::pair<ProbeFinding, SenderName>> ready;
    QTimer retry;  // tries again to deliver once the blocking look-up is over
};
