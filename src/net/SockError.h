// The error model of the socket layer: the exception every failure raises, the numbered text
// table (WinSock error numbers and the layer's own context numbers) and the rule that composes
// an exception message from a context and an error number.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

class ESockError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// WinSock 1.1 error numbers used by the layer itself.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Context numbers: what the layer was doing when an error occurred.
enum TSockContext : int {
    ctxNone = 0,
    ctxFindingAddress = 20001,
    ctxAsyncGetHostByAddr = 20002,
    ctxAsyncGetHostByName = 20003,
    ctxAsyncGetServByName = 20004,
    ctxAsyncGetServByPort = 20005,
    ctxFindingHost = 20006,
    ctxBinding = 20007,
    ctxConnecting = 20008,
    ctxCreatingSocket = 20009,
    ctxGetPeerName = 20010,
    ctxGetSockName = 20011,
    ctxBytesAvailable = 20012,
    ctxListening = 20013,
    ctxReceiving = 20014,
    ctxSending = 20015,
    ctxStartingUp = 20016,
    ctxNoAddress = 20017,
    ctxSocketNotOpen = 20018,
    ctxReverseLookupOfAny = 20019,
    ctxDatagramTooLong = 20021,
    ctxInvalidStreamType = 20023,
    ctxNoSocketClass = 20026,
};

// Messages are cut to this length, like every text of the table.
constexpr std::size_t maxErrorTextLength = 255;

// The table text of an error or context number: empty for 0, "Unknown Error %d" for a number
// without text.
std::string ErrorText(int number);

// Raises ESockError with the message composed from the context text and the error: the context
// text alone when it has no placeholders, its %d and %s filled with the error number and the
// error's text when it has, or the error's text when there is no context.
[[noreturn]] void RaiseSockError(int error, int context);
