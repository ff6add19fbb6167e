// Translation of the system's error numbers into WinSock 1.1 error numbers, so that every
// failure reaches the rest of the program with the number and text it was designed around.
#pragma once

namespace asyncsock {

// The WinSock error number for an errno value of a socket call.
int WinsockErrorFromErrno(int error);

// The WinSock look-up error (11001 to 11004) for a getaddrinfo/getnameinfo result.
int WinsockErrorFromLookup(int eaiError);

}  // namespace asyncsock
