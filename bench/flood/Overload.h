// The floods that once made the program miss attacks, measured by what its log accounts for: a
// burst of datagrams sent as fast as the socket takes them (each reported as an attack, counted
// as discarded behind one, or counted as dropped by the system), and a port whose sixteen
// connections are held open while later attacks come.
#pragma once

#include "FloodTarget.h"

#include <string>

struct BurstFigures {
    long sent = 0;
    long reported = 0;   // "UDP from address" lines
    long discarded = 0;  // the sum of the "Discarded N further datagrams" lines
    long dropped = 0;    // the sum of the "System dropped N datagrams unread" lines
    double seconds = 0;  // from the first datagram sent to the last line about them
};

struct BlindingFigures {
    long held = 0;         // connections holding the port, each having sent a byte
    long later = 0;        // attacks sent once they hold it
    long laterLogged = 0;  // of those, the ones with a connection line
};

// Adds what one log line says about datagrams to the figures.
void AccountDatagramLine(std::string line, BurstFigures& figures);
BurstFigures MeasureDatagramBurst(const FloodTarget& target, long count);
BlindingFigures MeasureBlinding(const FloodTarget& target, long laterAttacks);
