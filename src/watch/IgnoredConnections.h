// The accepted connections whose sender was ignored. Their data and their close must produce
// nothing, even when the sender was ignored for a host name that only the look-up at accept
// time knew. Entries are weak, so a connection that has been released drops out by itself.
#pragma once

#include <memory>
#include <vector>

class TSocketBase;

class IgnoredConnections {
  public:
    void Add(TSocketBase& connection);
    bool Contains(const TSocketBase& connection) const;

  private:
    std::vector<std::weak_ptr<TSocketBase>> connections;
};
