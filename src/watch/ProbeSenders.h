// Names for the senders of stealth probes. A probe waits for its sender's reverse look-up as a
// connection does (ignore fragments may name hosts), but without blocking the GUI thread: the
// look-up runs on the look-up workers and the probe is handed back when the answer is posted.
// Names are kept for a minute, so a flood from one sender costs one look-up. Probes are handed
// back only while no blocking look-up of a connection waits, so a probe is never reported in
// the middle of another attack's handler.
#pragma once

#include "net/WinsockApi.h"
#include "platform/MessageWindow.h"
#include "sensors/ProbeFinding.h"
#include "watch/SenderLookup.h"
#include "watch/SenderNameCache.h"

#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ProbeSenders {
  public:
    using Report = std::function<void(const ProbeFinding& probe, const SenderName& sender)>;

    static constexpr auto nameLifetime = std::chrono::seconds(60);
    static constexpr std::size_t maxNames = 4096;

    explicit ProbeSenders(Report report);
    ~ProbeSenders();
    ProbeSenders(const ProbeSenders&) = delete;
    ProbeSenders& operator=(const ProbeSenders&) = delete;

    // Looks up the probe's sender (or takes the kept name) and then reports the probe.
    void Resolve(const ProbeFinding& probe);

  private:
    // Written by the worker before it posts.
    struct Answer {
        std::string name;
        bool confirmed = false;
    };
    struct Lookup {
        zembrik::IpAddress address;
        std::shared_ptr<Answer> answer;
        std::vector<ProbeFinding> waiting;
    };
    platform::MessageResult WindowProcedure(unsigned message, platform::WParam wParam,
                                            platform::LParam lParam);
    void LookupDone(TAsyncHandle handle, int error);
    void HandBack(const ProbeFinding& probe, const SenderName& sender);
    // Reports the probes whose names are known, unless a blocking look-up waits.
    void Deliver();

    Report report;
    platform::MessageWindow window;
    std::map<TAsyncHandle, Lookup> lookups;
    // address -> its running look-up
    std::unordered_map<zembrik::IpAddress, TAsyncHandle, zembrik::IpAddressHash> lookupOf;
    SenderNameCache names{nameLifetime, maxNames};
    std::deque<std::pair<ProbeFinding, SenderName>> ready;
    QTimer retry;  // tries again to deliver once the blocking look-up is over
};
