/*
 * A component that owns one socket made through a pluggable socket class, keeps address, port and
 * protocol properties with their derived forms, and routes its window's messages to sockets and
 * look-up waits. While any component waits, socket notifications go to a process-wide deferred
 * queue and are replayed in bounded turns after each handled message. Blocking look-ups post an
 * asynchronous request and pump messages until its completion fills awaitedLookups, the own socket
 * starts closing, or the program terminates. Sockets replaced with close notices still in flight
 * stay in retiredSockets until the last notice comes. WinSock runs while any component lives.
 */
#include "net/SockCtrl.h"

#include "net/DeferredQueue.h"
#include "net/SockError.h"
#include "net/StreamSocket.h"
#include "platform/ApplicationErrors.h"

#include <algorithm>
#include <utility>

namespace {

// Components alive in the process; WinSock stops when the last one goes.
int liveComponents = 0;

// Maps only the numbers listed to names: "6" gives "TCP", while "50" gives an empty name.
std::string ProtocolNameOf(std::int32_t number) {
    switch (number) {
        case 0:
            return "IP";
        case 1:
            return "ICMP";
        case 2:
            return "GGP";
        case 6:
            return "TCP";
        case 12:
            return "PUP";
        case 17:
            return "UDP";
        case 22:
            return "IDP";
        case 77:
            return "ND";
        case 255:
            return "RAW";
        default:
            return "";
    }
}

}  // namespace

// Every message of the window goes to WindowProcedure; the protocol starts as "tcp" so service
// look-ups have a protocol before SetProtocol is called.
TSockCtrl::TSockCtrl()
    : window([this](unsigned message, platform::WParam wParam, platform::LParam lParam) {
          return WindowProcedure(message, wParam, lParam);
      }),
      socketClass(&TStreamSocket::Class()) {
    StartWinsock();
    ++liveComponents;
    SetProtocol("tcp");
}

TSockCtrl::~TSockCtrl() {
    // The sockets are dropped before WinSock may be stopped below.
    ownSocket.reset();
    retiredSockets.clear();
    // Notifications still queued for this component must never reach it.
    DeferredQueue::Instance().Forget(this);
    // Counting down to zero or below stops WinSock, so the last component alive stops it.
    if (--liveComponents <= 0) {
        StopWinsock();
    }
}

void TSockCtrl::SetAddress(const std::string& text) {
    addressProperty = CutToShortText(text);
    // Text that reads as an address fills addressText, anything else is a host name; the other one
    // is cleared, so only one of the two is ever set.
    if (IsAddress(addressProperty)) {
        addressText = addressProperty;
        hostName.clear();
    } else {
        hostName = addressProperty;
        addressText.clear();
    }
}

void TSockCtrl::SetPort(const std::string& text) {
    portProperty = CutToShortText(text);
    std::int32_t number = 0;
    // "80" sets the number and, once started, looks up the service name; "http" sets the name and
    // looks up the number. A failed look-up leaves an empty name or port 0 instead of raising.
    if (IsNumber(portProperty) && TextToInteger(portProperty, number)) {
        portNumber = static_cast<std::uint16_t>(number);
        serviceName.clear();
        if (IsStarted()) {
            try {
                serviceName = LookupService(portNumber);
            } catch (const std::exception&) {
                serviceName.clear();
            }
        }
    } else {
        serviceName = portProperty;
        portNumber = 0;
        if (IsStarted()) {
            try {
                portNumber = LookupPort(portProperty);
            } catch (const std::exception&) {
                portNumber = 0;
            }
        }
    }
}

void TSockCtrl::SetProtocol(const std::string& text) {
    protocolProperty = CutToShortText(text);
    std::int32_t number = 0;
    // Numeric text becomes a name ("17" gives "UDP"); other text is kept as it is, and service
    // look-ups use the result.
    protocolName =
        TextToInteger(protocolProperty, number) ? ProtocolNameOf(number) : protocolProperty;
}

// Sets the number and its property text together, leaving serviceName as it was.
void TSockCtrl::SetBoundPort(std::uint16_t port) {
    portNumber = port;
    portProperty = std::to_string(port);
}

TSocketBase* TSockCtrl::GetSocket() {
    if (!ownSocket) {
        // Created on first use through the socket class.
        ownSocket = CreateSocket();
    }
    return ownSocket.get();
}

void TSockCtrl::CloseSocket() {
    // The local copy keeps the object alive through Close, even if Close replaces ownSocket.
    if (std::shared_ptr<TSocketBase> socket = ownSocket) {
        socket->Close();
    }
}

std::shared_ptr<TSocketBase> TSockCtrl::CreateSocket() {
    if (socketClass == nullptr) {
        RaiseSockError(0, ctxNoSocketClass);
    }
    return socketClass->create(*this);
}

void TSockCtrl::ReplaceOwnSocket(std::shared_ptr<TSocketBase> socket) {
    // The replaced socket is retired rather than dropped outright.
    Retire(std::exchange(ownSocket, std::move(socket)));
}

void TSockCtrl::Retire(std::shared_ptr<TSocketBase> socket) {
    // Only a socket still awaiting close notices is kept; any other is released here.
    if (socket && socket->ClosedNoticesPending() > 0) {
        retiredSockets.push_back(std::move(socket));
    }
}

bool TSockCtrl::HoldsSocket(const TSocketBase* socket) const {
    // Compares pointers only and never follows one.
    return socket == ownSocket.get() ||
           std::any_of(retiredSockets.begin(), retiredSockets.end(),
                       [socket](const auto& retired) { return retired.get() == socket; });
}

void TSockCtrl::SocketClosed(TSocketBase* socket) {
    // Notifications the socket left behind are recognised as stale when they come up, so
    // only a retired object that has seen all its notices remains to be released here.
    if (socket->ClosedNoticesPending() == 0) {
        // Releases a retired socket once its last notice has been handled; for ownSocket nothing
        // matches and nothing happens.
        std::erase_if(retiredSockets,
                      [socket](const auto& retired) { return retired.get() == socket; });
    }
}

void TSockCtrl::AsyncComplete(const TSockMessage& message) {
    if (OnAsyncComplete) {
        // The error half of lParam is split off with WSAGETASYNCERROR.
        OnAsyncComplete(this, TAsyncInfo{message.wParam, WSAGETASYNCERROR(message.lParam)});
    }
}

void TSockCtrl::Disconnect(TSocketBase* socket) {
    socket->DoDisconnect();
}

void TSockCtrl::Info(TSocketBase* socket, TSockInfo code) {
    if (socket != nullptr) {
        socket->DoInfo(code);
    } else if (OnInfo) {
        OnInfo(this, code, nullptr);
    }
}

void TSockCtrl::Read(TSocketBase* socket) {
    socket->DoRead();
}

void TSockCtrl::Write(TSocketBase* socket) {
    socket->DoWrite();
}

void TSockCtrl::Timeout(TSocketBase* socket) {
    // Set before the handler runs, so the handler can see it.
    timedOut = true;
    socket->DoTimeout();
}

platform::MessageResult TSockCtrl::WindowProcedure(unsigned message, platform::WParam wParam,
                                                   platform::LParam lParam) {
    // While the program closes, only the releases of closed sockets are still handled.
    if (!platform::IsTerminating() || message == WM_SOCKET_CLOSED) {
        try {
            Dispatch(TSockMessage{message, wParam, lParam});
        } catch (...) {
            platform::ShowCurrentException();
        }
        // The deferred turn runs after every handled message, even one whose dispatch threw.
        DeliverDeferredTurn();
    }
    return platform::DefWindowProcA(message, wParam, lParam);
}

void TSockCtrl::Dispatch(const TSockMessage& message) {
    switch (message.message) {
        case WM_SOCKET_NOTIFICATION:
            // While some component is waiting, a notification is queued with its component and
            // window and delivered in a later turn, in order.
            if (DeferredQueue::Instance().MustDefer()) {
                DeferredQueue::Instance().Append(TDeferredNotification{
                    this, Window(), message.message, message.wParam, message.lParam});
            } else {
                DeliverNotification(message);
            }
            break;
        case WM_SOCKET_CLOSED:
            ClosedNoticeArrived(message.lParam);
            break;
        case WM_ASYNC_COMPLETED:
            AsyncComplete(message);
            break;
        case WM_LOOKUP_COMPLETED:
            LookupCompleted(message);
            break;
        case WM_DRAIN_QUEUE:
            DeferredQueue::Instance().DrainArrived();  // the turn follows below
            break;
        default:
            break;
    }
}

void TSockCtrl::ClosedNoticeArrived(platform::LParam lParam) {
    auto* socket = reinterpret_cast<TSocketBase*>(lParam);
    // A component keeps every socket with a notice in flight, so a pointer it does not hold
    // is not one of its own and is never followed.
    if (!HoldsSocket(socket)) {
        return;
    }
    // SocketClosed may drop the component's last reference to the socket.
    std::shared_ptr<TSocketBase> keepAlive = socket->shared_from_this();
    // Marked handled first, so that SocketClosed sees a count of 0 after the last notice and
    // releases the retired object.
    socket->ClosedNoticeHandled();
    SocketClosed(socket);
}

void TSockCtrl::LookupCompleted(const TSockMessage& message) {
    // find does not insert, so completions of handles no longer awaited (finished or cancelled)
    // are dropped.
    auto awaited = awaitedLookups.find(message.wParam);
    if (awaited != awaitedLookups.end()) {
        awaited->second = WSAGETASYNCERROR(message.lParam);
    }
}

void TSockCtrl::DeliverDeferredTurn() {
    DeferredQueue& queue = DeferredQueue::Instance();
    // During a wait nothing is replayed; the waiting loop keeps taking messages, and the turn
    // resumes after EndWait.
    if (queue.IsWaiting()) {
        return;
    }
    // A handler may begin a wait that it leaves active (a failure between its start and end):
    // the wait holds the rest back. A handler may also destroy a component, whose
    // notifications then leave the queue before they come up.
    const DeferredQueue::Position lastOfTurn = queue.Last();
    // Bounding the turn by the last entry at its start keeps notifications queued by handlers for
    // a later turn, so a turn cannot run forever.
    while (!queue.IsWaiting() && !platform::IsTerminating()) {
        std::optional<TDeferredNotification> next = queue.PopFrontUpTo(lastOfTurn);
        if (!next) {
            break;
        }
        try {
            next->component->DeliverNotification(
                TSockMessage{next->message, next->wParam, next->lParam});
        } catch (...) {
            platform::ShowCurrentException();
        }
    }
    queue.PostDrain();
}

void TSockCtrl::DeliverNotification(const TSockMessage& message) {
    // IsCurrentNotification filters notifications that no longer apply to the current socket
    // state.
    if (WinsockApi().IsCurrentNotification(message.wParam, message.lParam)) {
        SocketEvent(message);
    }
}

bool TSockCtrl::MustStopWaiting() const {
    return platform::IsTerminating() || (ownSocket && ownSocket->State() == ssClosing);
}

int TSockCtrl::WaitForAsync(TAsyncHandle handle) {
    // BeginWait comes first, so notifications arriving while messages are pumped below are
    // deferred; EndWait closes the pair after the entry is erased.
    DeferredQueue::Instance().BeginWait();
    // The empty entry is what lets LookupCompleted record the answer.
    awaitedLookups[handle] = std::nullopt;
    int error = WSAEINTR;  // what a wait that ends without an answer reports
    for (;;) {
        if (const std::optional<int>& answer = awaitedLookups[handle]) {
            error = *answer;
            break;
        }
        if (MustStopWaiting()) {
            // The request is cancelled; a completion that still arrives finds no entry once it is
            // erased below.
            WinsockApi().WSACancelAsyncRequest(handle);
            break;
        }
        // Pumping dispatches WM_LOOKUP_COMPLETED back through WindowProcedure to LookupCompleted,
        // which fills the entry that the next pass reads.
        platform::WaitForMessages();
    }
    awaitedLookups.erase(handle);
    DeferredQueue::Instance().EndWait();
    return error;
}

std::uint32_t TSockCtrl::LookupAddress(const std::string& name) {
    // The result is shared with the request, so it stays valid whichever of the two finishes last.
    auto result = std::make_shared<TLookupResult>();
    TAsyncHandle request =
        WinsockApi().WSAAsyncGetHostByName(Window(), WM_LOOKUP_COMPLETED, name, result);
    if (request == 0) {
        RaiseSockError(WinsockApi().WSAGetLastError(), ctxAsyncGetHostByName);
    }
    // An abandoned wait reports WSAEINTR, which raises here like any other look-up error.
    int error = WaitForAsync(request);
    if (error != 0) {
        RaiseSockError(error, ctxFindingAddress);
    }
    return result->address;
}

std::string TSockCtrl::LookupHostName(const std::string& address) {
    // Other text is read as inet_addr reads it ("127.1"; no address gives 255.255.255.255).
    const zembrik::IpAddress binary = zembrik::IpAddress::Parse(address).value_or(
        zembrik::IpAddress::FromIpv4(WinsockApi().inet_addr(address.c_str())));
    if (binary.IsUnspecified()) {
        RaiseSockError(0, ctxReverseLookupOfAny);
    }
    std::string name;
    int error = ResolveHostName(binary, name);
    if (error != 0) {
        RaiseSockError(error, ctxFindingHost);
    }
    return name;
}

int TSockCtrl::ResolveHostName(const zembrik::IpAddress& address, std::string& name) {
    auto result = std::make_shared<TLookupResult>();
    // Both forms are taken; the one of the other family is zero, and only the one matching the
    // family is sent.
    const std::uint32_t ipv4 = address.Ipv4();
    const in6_addr ipv6 = address.Ipv6();
    const bool isIpv6 = address.Family() == AF_INET6;
    TAsyncHandle request = WinsockApi().WSAAsyncGetHostByAddr(
        Window(), WM_LOOKUP_COMPLETED,
        isIpv6 ? reinterpret_cast<const char*>(&ipv6) : reinterpret_cast<const char*>(&ipv4),
        isIpv6 ? sizeof ipv6 : sizeof ipv4, isIpv6 ? AF_INET6 : AF_INET, result);
    if (request == 0) {
        RaiseSockError(WinsockApi().WSAGetLastError(), ctxAsyncGetHostByAddr);
    }
    int error = WaitForAsync(request);
    if (error == 0) {
        name = CutToShortText(result->name);
    }
    return error;
}

std::uint16_t TSockCtrl::LookupPort(const std::string& service) {
    auto result = std::make_shared<TLookupResult>();
    TAsyncHandle request = WinsockApi().WSAAsyncGetServByName(Window(), WM_LOOKUP_COMPLETED,
                                                              service, protocolName, result);
    if (request == 0) {
        RaiseSockError(WinsockApi().WSAGetLastError(), ctxAsyncGetServByName);
    }
    // Only a request that cannot be posted raises; a failed or abandoned look-up gives port 0.
    if (WaitForAsync(request) != 0) {
        return 0;
    }
    // The port comes in network order; ntohs turns bytes 00 50 into 80.
    return WinsockApi().ntohs(result->port);
}

std::string TSockCtrl::LookupService(std::uint16_t port) {
    auto result = std::make_shared<TLookupResult>();
    TAsyncHandle request = WinsockApi().WSAAsyncGetServByPort(
        Window(), WM_LOOKUP_COMPLETED, WinsockApi().htons(port), protocolName, result);
    if (request == 0) {
        RaiseSockError(WinsockApi().WSAGetLastError(), ctxAsyncGetServByPort);
    }
    if (WaitForAsync(request) != 0) {
        return {};
    }
    return CutToShortText(result->name);
}
