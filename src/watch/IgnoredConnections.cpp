#include "watch/IgnoredConnections.h"

#include "net/SocketBase.h"

#include <algorithm>

void IgnoredConnections::Add(TSocketBase& connection) {
    // Released connections go first, so the list never holds more than the live ones.
    std::erase_if(connections, [](const auto& entry) { return entry.expired(); });
    connections.push_back(connection.weak_from_this());
}

bool IgnoredConnections::Contains(const TSocketBase& connection) const {
    return std::any_of(connections.begin(), connections.end(), [&connection](const auto& entry) {
        return entry.lock().get() == &connection;
    });
}
