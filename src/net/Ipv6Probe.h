// Whether this machine speaks IPv6 at all. A kernel without IPv6 refuses the socket family; one
// with IPv6 switched off (net.ipv6.conf.all.disable_ipv6=1) still gives sockets and binds the
// wildcard address, but has no ::1 to bind to, so the probe binds ::1.
#pragma once

#include <string>

// Empty when IPv6 is available; otherwise why not, as "Error 10049 (...)". Needs WinSock
// started.
std::string Ipv6Unavailability();
