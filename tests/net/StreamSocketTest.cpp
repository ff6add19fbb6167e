// Stream socket objects on their own: type, names, and what they do when closed.
#include "NetTestSupport.h"
#include "net/NetTestSupport.h"

#include "net/SockError.h"
#include "net/StreamSocket.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(StreamSocket, AcceptsOnlyTheStreamType) {
    TBasicServerSocket server;
    // GetSocket gives a stream socket object even before Listen, so its type can be tried here.
    TSocketBase* socket = server.GetSocket();
    EXPECT_EQ(FailureOf([&] { socket->SetSocketType(SOCK_DGRAM); }),
              "Invalid type for a Stream socket");
    EXPECT_EQ(FailureOf([&] { socket->SetSocketType(SOCK_STREAM); }), noFailure);
}

TEST(StreamSocket, NamesAreNumberedInTheOrderAsked) {
    TBasicServerSocket server;
    auto first = server.CreateSocket();
    // The names are given when first asked for, not when the sockets are created.
    auto second = server.CreateSocket();
    std::string secondName = second->GetName();
    std::string firstName = first->GetName();
    ASSERT_EQ(secondName.rfind("socket", 0), 0u);
    // The second socket was named first, so the first socket gets the next number. substr(6) skips
    // the six letters of "socket".
    EXPECT_EQ(firstName, "socket" + std::to_string(std::stoi(secondName.substr(6)) + 1));
    EXPECT_EQ(first->GetName(), firstName) << "a name is given once";
}

TEST(StreamSocket, AClosedSocketRefusesToReceiveAndSendsNothing) {
    TBasicServerSocket server;
    // The server has not listened, so this socket has no handle.
    TSocketBase* socket = server.GetSocket();
    char buffer[16];
    EXPECT_EQ(FailureOf([&] { socket->Recv(buffer, sizeof buffer); }), "Socket not open");
    // Send on the closed socket returns 0 instead of raising, unlike Recv.
    EXPECT_EQ(socket->Send("x", 1), 0);
}

TEST(StreamSocket, ClosingWithoutAHandleDoesNothing) {
    TBasicServerSocket server;
    EventLog log;
    RecordEvents(server, log);
    server.GetSocket()->Close();
    PumpFor(20ms);
    EXPECT_TRUE(log.lines.empty());
    // Closing without a handle posts nothing: the log stays empty and no closed notice is left
    // waiting.
    EXPECT_EQ(server.GetSocket()->ClosedNoticesPending(), 0);
}

}  // namespace
