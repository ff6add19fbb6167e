/*
 * Each name is kept with an expiry time of now plus the lifetime, and is found only before that
 * time.
 */
#include "watch/SenderNameCache.h"

SenderNameCache::SenderNameCache(Clock::duration lifetime, std::size_t maxNames)
    : lifetime(lifetime), maxNames(maxNames) {}

std::optional<SenderName> SenderNameCache::Find(const zembrik::IpAddress& address,
                                                Clock::time_point now) const {
    const auto kept = names.find(address);
    // An entry at exactly its expiry time counts as gone.
    if (kept == names.end() || now >= kept->second.until) {
        return std::nullopt;
    }
    return kept->second.sender;
}

void SenderNameCache::Keep(const zembrik::IpAddress& address, const SenderName& sender,
                           Clock::time_point now) {
    // Only a new address can overflow the table; keeping a known one just renews it. When full,
    // the expired names go first, and if none had expired, the whole table is emptied.
    if (names.size() >= maxNames && !names.contains(address)) {
        std::erase_if(names, [now](const auto& entry) { return entry.second.until <= now; });
        if (names.size() >= maxNames) {
            names.clear();
        }
    }
    names[address] = KeptName{sender, now + lifetime};
}
