// Which captured segments this host's own stack takes, so that only those count: a capture on
// every interface also sees frames for other hosts (forwarded to containers and VMs, bridged,
// broadcast) and frames the system throws away. A segment arriving counts when it is addressed
// to one of this host's addresses on its interface, its checksums are sound (a loopback
// interface checks none), and its sender is no martian: not unspecified, multicast, broadcast or
// reserved, and neither a loopback address nor one of this host's own
// arriving on an outside interface. Our listener's answers count when they leave from one of
// this host's addresses.
#pragma once

#include "sensors/OwnAddresses.h"
#include "sensors/TcpSegment.h"

bool AcceptedOnArrival(const TcpSegment& segment, const OwnAddresses& own);
bool SentByThisHost(const TcpSegment& segment, const OwnAddresses& own);

// A source address the system drops on any interface (loopback addresses aside).
bool IsMartianSource(const zembrik::IpAddress& source);
