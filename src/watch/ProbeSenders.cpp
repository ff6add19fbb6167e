#include "watch/ProbeSenders.h"

#include "net/AsyncLookup.h"
#include "net/DeferredQueue.h"
#include "net/Resolver.h"

namespace {

constexpr unsigned WM_PROBE_LOOKUP_DONE = platform::WM_USER + 1;
constexpr int retryMilliseconds = 50;

}  // namespace

ProbeSenders::ProbeSenders(Report report)
    : report(std::move(report)),
      window([this](unsigned message, platform::WParam wParam, platform::LParam lParam) {
          return WindowProcedure(message, wParam, lParam);
      }) {
    retry.setSingleShot(true);
    retry.setInterval(retryMilliseconds);
    QObject::connect(&retry, &QTimer::timeout, [this] { Deliver(); });
}

ProbeSenders::~ProbeSenders() {
    for (const auto& [handle, lookup] : lookups) {
        asyncsock::CancelLookup(handle);
    }
}

platform::MessageResult ProbeSenders::WindowProcedure(unsigned message, platform::WParam wParam,
                                                      platform::LParam lParam) {
    if (message != WM_PROBE_LOOKUP_DONE) {
        return platform::DefWindowProcA(message, wParam, lParam);
    }
    LookupDone(wParam, WSAGETASYNCERROR(lParam));
    return 0;
}

void ProbeSenders::Resolve(const ProbeFinding& probe) {
    const zembrik::IpAddress& address = probe.address;
    if (const std::optional<SenderName> kept = names.Find(address)) {
        HandBack(probe, *kept);
        return;
    }
    if (const auto running = lookupOf.find(address); running != lookupOf.end()) {
        lookups[running->second].waiting.push_back(probe);
        return;
    }
    if (address.Family() == AF_UNSPEC) {
        HandBack(probe, {});
        return;
    }
    auto answer = std::make_shared<Answer>();
    const TAsyncHandle handle = asyncsock::StartLookup(
        window.Handle(), WM_PROBE_LOOKUP_DONE, [resolver = CurrentResolver(), address, answer] {
            return ConfirmedHostNameOf(*resolver, address, answer->name, answer->confirmed);
        });
    if (handle == 0) {
        HandBack(probe, {});  // no worker: the probe still counts, by its address
        return;
    }
    lookups[handle] = Lookup{address, answer, {probe}};
    lookupOf[address] = handle;
}

void ProbeSenders::LookupDone(TAsyncHandle handle, int error) {
    const auto found = lookups.find(handle);
    if (found == lookups.end()) {
        return;
    }
    Lookup lookup = std::move(found->second);
    lookups.erase(found);
    lookupOf.erase(lookup.address);
    const SenderName sender =
        error == 0 ? SenderNameFrom(lookup.answer->name, lookup.answer->confirmed) : SenderName{};
    names.Keep(lookup.address, sender);
    for (const ProbeFinding& probe : lookup.waiting) {
        ready.emplace_back(probe, sender);
    }
    Deliver();
}

void ProbeSenders::HandBack(const ProbeFinding& probe, const SenderName& sender) {
    ready.emplace_back(probe, sender);
    Deliver();
}

void ProbeSenders::Deliver() {
    while (!ready.empty()) {
        if (DeferredQueue::Instance().IsWaiting()) {
            retry.start();
            return;
        }
        const auto [probe, sender] = std::move(ready.front());
        ready.pop_front();
        report(probe, sender);
    }
}
