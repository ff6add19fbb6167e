/*
 * Names senders by reverse look-ups that run on workers and answer through a message window on
 * this thread. Resolve answers at once from the cache, for an unspecified address, or when no
 * look-up could start. Otherwise it records the look-up under its handle and its address, and
 * later requests for that address join its waiting callbacks. LookupDone, reached through
 * WindowProcedure, removes both records, caches the result and calls each waiting callback in
 * order.
 */
#include "watch/SenderNames.h"

#include "net/AsyncLookup.h"
#include "net/Resolver.h"

#include <utility>

namespace {

constexpr unsigned WM_SENDER_LOOKUP_DONE = platform::WM_USER + 1;

}  // namespace

SenderNames::SenderNames()
    : window([this](unsigned message, platform::WParam wParam, platform::LParam lParam) {
          return WindowProcedure(message, wParam, lParam);
      }) {}

SenderNames::~SenderNames() {
    // Each look-up still running is cancelled here; its waiting callbacks are never called.
    for (const auto& [handle, lookup] : lookups) {
        asyncsock::CancelLookup(handle);
    }
}

std::optional<SenderName> SenderNames::Find(const zembrik::IpAddress& address) const {
    return names.Find(address);
}

void SenderNames::Keep(const zembrik::IpAddress& address, const SenderName& sender) {
    names.Keep(address, sender);
}

platform::MessageResult SenderNames::WindowProcedure(unsigned message, platform::WParam wParam,
                                                     platform::LParam lParam) {
    if (message != WM_SENDER_LOOKUP_DONE) {
        return platform::DefWindowProcA(message, wParam, lParam);
    }
    // The done message carries the look-up's handle in wParam and its error in lParam.
    LookupDone(wParam, WSAGETASYNCERROR(lParam));
    return 0;
}

void SenderNames::Resolve(const zembrik::IpAddress& address, Answered answered) {
    // A running look-up comes first, even when a name was kept meanwhile: those waiting for it
    // asked earlier, and a sender's attacks keep their order.
    if (const auto running = lookupOf.find(address); running != lookupOf.end()) {
        lookups[running->second].waiting.push_back(std::move(answered));
        return;
    }
    if (const std::optional<SenderName> kept = names.Find(address)) {
        answered(*kept);
        return;
    }
    if (address.Family() == AF_UNSPEC || address.IsUnspecified()) {
        answered({});
        return;
    }
    // The answer is shared by the worker's task and the Lookup record, so it lives as long as
    // either of them.
    auto answer = std::make_shared<Answer>();
    const TAsyncHandle handle = asyncsock::StartLookup(
        window.Handle(), WM_SENDER_LOOKUP_DONE, [resolver = CurrentResolver(), address, answer] {
            return ConfirmedHostNameOf(*resolver, address, answer->name, answer->confirmed);
        });
    // A zero handle means no look-up started: the caller gets an empty name at once, and nothing
    // is recorded or cached.
    if (handle == 0) {
        answered({});
        return;
    }
    std::vector<Answered> waiting;
    waiting.push_back(std::move(answered));
    // Both maps are filled here and emptied together in LookupDone, so an address has at most one
    // running look-up.
    lookups[handle] = Lookup{address, answer, std::move(waiting)};
    lookupOf[address] = handle;
}

void SenderNames::LookupDone(TAsyncHandle handle, int error) {
    const auto found = lookups.find(handle);
    // A handle that is no longer recorded is ignored.
    if (found == lookups.end()) {
        return;
    }
    // The records are removed and the name cached before any callback runs, so a callback that
    // resolves the same address again is answered from the cache.
    Lookup lookup = std::move(found->second);
    lookups.erase(found);
    lookupOf.erase(lookup.address);
    // A failed look-up yields an empty name. That name is cached too, so the address is not looked
    // up again until it expires.
    const SenderName sender =
        error == 0 ? SenderNameFrom(lookup.answer->name, lookup.answer->confirmed) : SenderName{};
    names.Keep(lookup.address, sender);
    for (const Answered& answered : lookup.waiting) {
        answered(sender);
    }
}
