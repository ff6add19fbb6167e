// The host names of senders, for every kind of attack: one cache, so that a flood from one
// sender costs one reverse look-up whichever road it takes, and one asynchronous look-up on the
// look-up workers, so that naming a sender never blocks the GUI thread. A sender asked for
// again while his look-up runs joins it instead of starting another.
#pragma once

#include "address/IpAddress.h"
#include "net/WinsockApi.h"
#include "platform/MessageWindow.h"
#include "watch/SenderLookup.h"
#include "watch/SenderNameCache.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class SenderNames {
  public:
    using Answered = std::function<void(const SenderName& sender)>;

    // Names are kept this long: a flood from one sender costs one look-up, and a name that
    // changes in the meantime is seen a few seconds later.
    static constexpr std::chrono::seconds nameLifetime{5};
    static constexpr std::size_t maxNames = 4096;

    SenderNames();
    ~SenderNames();
    SenderNames(const SenderNames&) = delete;
    SenderNames& operator=(const SenderNames&) = delete;

    // The name kept for the address, while it is fresh.
    std::optional<SenderName> Find(const zembrik::IpAddress& address) const;
    void Keep(const zembrik::IpAddress& address, const SenderName& sender);

    // Calls back with the sender's name: at once when it is kept (or there is nothing a look-up
    // could name, or no worker could take the look-up: the attack still counts by its address),
    // otherwise when the look-up answers. Answers for one address come in the order asked.
    void Resolve(const zembrik::IpAddress& address, Answered answered);

  private:
    // Written by the worker before it posts.
    struct Answer {
        std::string name;
        bool confirmed = false;
    };
    struct Lookup {
        zembrik::IpAddress address;
        std::shared_ptr<Answer> answer;
        std::vector<Answered> waiting;
    };
    platform::MessageResult WindowProcedure(unsigned message, platform::WParam wParam,
                                            platform::LParam lParam);
    void LookupDone(TAsyncHandle handle, int error);

    SenderNameCache names{nameLifetime, maxNames};
    platform::MessageWindow window;
    std::map<TAsyncHandle, Lookup> lookups;
    // address -> its running look-up
    std::unordered_map<zembrik::IpAddress, TAsyncHandle, zembrik::IpAddressHash> lookupOf;
};
