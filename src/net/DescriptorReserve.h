// The descriptors accepted connections must leave to the rest of the program. A flood of
// connections that stay open would otherwise take every descriptor the process may have, and
// then the toolkit fails where it cannot recover (a thread it starts needs one). So the last
// descriptors below the limit are never kept by a connection, and one spare descriptor is held
// so that a connection can still be taken (to be refused) when the table is full after all.
#pragma once

#include "net/WinsockApi.h"

// How many of the highest descriptor numbers below the process's limit are kept free.
constexpr int reservedDescriptors = 32;

// True when the descriptor is one of those kept free: a connection accepted on it must be
// closed again. Descriptors are handed out lowest first, so a connection gets one of these
// only when every lower number is in use.
bool IsReservedDescriptor(SOCKET handle);

// Takes the spare descriptor unless it is held already; false when none could be had.
bool HoldSpareDescriptor();
// Closes the spare descriptor so that the next accept can have it; false when none was held.
bool ReleaseSpareDescriptor();
