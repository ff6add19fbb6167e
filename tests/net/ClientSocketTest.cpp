// The client component connecting to a server component on loopback.
#include "NetTestSupport.h"

#include "net/ClientSocket.h"
#include "net/StreamSocket.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Each handler appends one line in the order the events arrive; errorAtConnect stays -1 until
// OnConnect runs, which is what the refused-connection test waits on.
struct ClientRecord {
    std::vector<std::string> lines;
    int errorAtConnect = -1;
};

// The handlers capture record by reference, so record must outlive every event the client can
// still raise.
void Record(TCustomClientSocket& client, ClientRecord& record) {
    client.OnConnect = [&record](TSockCtrl*, TSocketBase* socket) {
        record.errorAtConnect = socket->LastError();
        record.lines.push_back(socket->GetConnected() ? "connect" : "connect failed");
    };
    client.OnInfo = [&record](TSockCtrl*, TSockInfo code, TSocketBase*) {
        record.lines.push_back("info " + std::to_string(code));
    };
    client.OnRead = [&record](TSockCtrl*, TSocketBase* socket) {
        char buffer[64];
        // A single Recv of at most 64 bytes per notification is enough here because every message
        // in these tests is shorter.
        int n = socket->Recv(buffer, sizeof buffer);
        record.lines.push_back("read " + std::string(buffer, static_cast<std::size_t>(n)));
    };
    client.OnDisconnect = [&record](TSockCtrl*, TSocketBase*) {
        record.lines.push_back("disconnect");
    };
}

// The connection goes to the numeric loopback address and the given port, using the client's own
// options.
void Connect(TCustomClientSocket& client, std::uint16_t port) {
    std::string address = "127.0.0.1";
    client.GetSocket()->Connect("", port, "", address, client.Options());
}

// The server greets each accepted peer and closes it after its first read, so the client's send is
// what triggers the server's close.
TEST(ClientSocket, ConnectsExchangesDataAndSeesTheServerClose) {
    auto server = TcpServer();
    std::string serverReceived;
    server->OnAccept = [&](TSockCtrl*, TSocketBase* socket) { socket->Send("welcome", 7); };
    server->OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[64];
        int n = socket->Recv(buffer, sizeof buffer);
        serverReceived.append(buffer, static_cast<std::size_t>(n));
        socket->Close();
    };
    TCustomClientSocket client;
    ClientRecord record;
    Record(client, record);
    Connect(client, PortOf(*server));
    // Sending only after the greeting has been read puts the client's send after the connect and
    // read events in the recorded order.
    ASSERT_TRUE(PumpUntil([&] { return record.lines.back() == "read welcome"; }));
    EXPECT_EQ(record.errorAtConnect, 0);
    EXPECT_EQ(client.GetSocket()->Send("hello", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return record.lines.back() == "info 7"; }));
    EXPECT_EQ(serverReceived, "hello");
    // The line for the server's close is "disconnect", and it is followed by one more info code,
    // which the wait above used as the end.
    EXPECT_EQ(record.lines, (std::vector<std::string>{"info 1", "info 2", "info 3", "connect",
                                                      "info 5", "read welcome", "info 6", "info 12",
                                                      "disconnect", "info 7"}));
}

TEST(ClientSocket, ARefusedConnectionReportsItsError) {
    std::uint16_t closedPort;
    {
        auto server = TcpServer();
        closedPort = PortOf(*server);
    }
    TCustomClientSocket client;
    ClientRecord record;
    Record(client, record);
    Connect(client, closedPort);
    ASSERT_TRUE(PumpUntil([&] { return record.errorAtConnect != -1; }));
    EXPECT_EQ(record.errorAtConnect, 10061);
    // After a failed connect, neither a read nor a disconnect is reported.
    EXPECT_EQ(record.lines, (std::vector<std::string>{"info 1", "info 2", "connect failed"}));
}

}  // namespace
