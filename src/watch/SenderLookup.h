// Who sent an attack: the peer address a connection was accepted from, and the checked host
// name of an address. Both work for a peer that has already reset its connection, where asking
// the socket for its peer would fail.
#pragma once

#include <string>

class TSockCtrl;
class TSocketBase;

// The dotted address the connection was accepted from.
std::string PeerAddressOf(TSocketBase& connection);

// The reverse look-up of a dotted address through the component, waiting with the message loop
// running. Empty when there is no name, the look-up fails or the name is not a valid host name.
std::string CheckedReverseLookup(TSockCtrl& component, const std::string& address);
