// An ordered list of socket objects: the connections a server component has accepted. The
// list shares ownership, so an object taken out of it stays valid for whoever still uses it
// (an event handler running on it, a look-up waiting for it).
#pragma once

#include "net/SocketBase.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

class TSocketList {
  public:
    int Count() const { return static_cast<int>(items.size()); }
    TSocketBase* Items(int index) const { return items.at(index).get(); }

    void Add(std::shared_ptr<TSocketBase> socket) { items.push_back(std::move(socket)); }

    bool Contains(const TSocketBase* socket) const {
        return std::any_of(items.begin(), items.end(),
                           [socket](const auto& item) { return item.get() == socket; });
    }

    // The connection with this handle, or none.
    std::shared_ptr<TSocketBase> FindByHandle(SOCKET handle) const {
        auto found = std::find_if(items.begin(), items.end(),
                                  [handle](const auto& item) { return item->Handle() == handle; });
        return found == items.end() ? nullptr : *found;
    }

    // Takes the socket out of the list and returns it; none when it was not listed.
    std::shared_ptr<TSocketBase> Remove(const TSocketBase* socket) {
        auto found = std::find_if(items.begin(), items.end(),
                                  [socket](const auto& item) { return item.get() == socket; });
        if (found == items.end()) {
            return nullptr;
        }
        std::shared_ptr<TSocketBase> removed = std::move(*found);
        items.erase(found);
        return removed;
    }

    // Empties the list, handing over what it held.
    std::vector<std::shared_ptr<TSocketBase>> TakeAll() { return std::exchange(items, {}); }

  private:
    std::vector<std::shared_ptr<TSocketBase>> items;
};
