// Connections taken from a listener's queue in the system before the program asks for them.
//
// The system's queue of finished handshakes is short (its length is capped by the system, 4,096
// on most machines). When a flood offers connections faster than the program handles them, a
// full queue makes the system drop handshakes, and the attackers' clients send them again only a
// second later: the flood takes a second longer and the alarm runs a second behind. Taking the
// waiting connections out of the system's queue at every turn of the event loop costs one accept
// call each, which the program pays anyway, and keeps that queue empty; the program then takes
// them from here, oldest first, at its own pace. To the program this is a longer listen queue:
// what it sees of each connection, and in which order, does not change.
//
// The connections held here are bounded by half of the process's descriptors, so the connections
// the program keeps open and its own files always find room, and by heldConnectionsMost, so that
// a flood cannot make the system keep an unbounded number of sockets for us; beyond that the
// system's queue holds the rest, as before.
#pragma once

#include "net/WinsockApi.h"

#include <netinet/in.h>

#include <cstddef>
#include <deque>
#include <optional>

class AcceptBacklog {
  public:
    struct Connection {
        SOCKET handle = INVALID_SOCKET;
        sockaddr_in6 address{};  // large enough for either family
        socklen_t addressLength = 0;
        // Taken onto one of the last descriptors, those the program keeps free.
        bool onReservedDescriptor = false;
    };

    // How a Drain ended.
    enum class DrainEnd {
        SystemQueueEmpty,  // nothing more is waiting in the system
        TurnBound,         // more may wait; the next turn takes it
        NoRoom,            // no descriptor may be spent now; the program's next accept decides
    };

    // Four of the system's longest queues: a 20,000-connection flood at twice the rate the
    // program handles fits, and the sockets held take some tens of megabytes of kernel memory.
    static constexpr std::size_t heldConnectionsMost = 16384;

    // The most connections one Drain takes, so that one turn of the event loop stays short (a
    // few milliseconds of accept calls); the system's queue holds what comes meanwhile.
    static constexpr int connectionsPerDrain = 256;

    explicit AcceptBacklog(SOCKET listener);
    // Closes the connections the program never took, as the system does with its own queue when
    // a listener is closed.
    ~AcceptBacklog();
    AcceptBacklog(const AcceptBacklog&) = delete;
    AcceptBacklog& operator=(const AcceptBacklog&) = delete;

    DrainEnd Drain();
    bool Empty() const { return waiting.empty(); }
    std::size_t Count() const { return waiting.size(); }
    // The oldest connection taken, now the caller's; nothing when none waits here. One taken
    // while the descriptors ran short moves to the lowest number free now, the one the program's
    // own accept would give it: connections that ended meanwhile have made room for it.
    std::optional<Connection> Take();

    // The connections all backlogs hold (for tests).
    static std::size_t HeldCount();

  private:
    static void MoveToLowestFreeDescriptor(Connection& connection);

    SOCKET listener;
    std::deque<Connection> waiting;
};
