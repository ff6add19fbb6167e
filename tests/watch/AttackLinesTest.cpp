// The texts of an attack, piece by piece, with and without a host name, and the cut of the TCP
// texts before the local port.
#include "watch/AttackLines.h"

#include <gtest/gtest.h>

namespace {

TEST(AttackLines, ConnectionsDisconnectsAndDatagrams) {
    EXPECT_EQ(ConnectionLine("", "10.1.2.3", 139), "Connection: 10.1.2.3 on port 139 tcp");
    EXPECT_EQ(ConnectionLine("dialup-5", "10.1.2.3", 139),
              "Connection: dialup-5 (10.1.2.3) on port 139 tcp");
    EXPECT_EQ(DisconnectLine("", "10.1.2.3", 139), "Disconnect: 10.1.2.3 on port 139 tcp");
    EXPECT_EQ(DisconnectLine("dialup-5", "10.1.2.3", 139),
              "Disconnect: dialup-5 (10.1.2.3) on port 139 tcp");
    EXPECT_EQ(DatagramLine("", "10.1.2.3", 1025, 19),
              "UDP from address 10.1.2.3 remote port 1025 on local port 19");
    EXPECT_EQ(DatagramLine("h", "10.1.2.3", 0, 65535),
              "UDP from address h (10.1.2.3) remote port 0 on local port 65535");
    EXPECT_EQ(UndeterminedSenderLine(19),
              "Unable to determine source of connection on port 19 udp");
    EXPECT_EQ(DataLine(""), "Data: ");
    EXPECT_EQ(DatagramDataLine("abc", 3, 1024), "Data: abc");
    EXPECT_EQ(DatagramDataLine("u", 1024, 1024), "Data: u");
    // Over the limit, the line gives the full size and the kept size with thousands separators. At
    // exactly the limit, as in the line above, it does not.
    EXPECT_EQ(DatagramDataLine("u", 65507, 1024), "Data (65,507 bytes, the first 1,024 kept): u");
    EXPECT_EQ(PortDisabledLine("139", 30), "Port 139 disabled for 30 seconds.");
}

// A refused connection is written as the plain connection line plus a note. Discarded and dropped
// datagrams are told as one count line, not one line each.
TEST(AttackLines, WhatIsNotReportedOneByOneIsStillSaid) {
    EXPECT_EQ(RefusedConnectionLine("", "10.1.2.3", 139),
              "Connection: 10.1.2.3 on port 139 tcp (connection limit reached, closed)");
    EXPECT_EQ(RefusedConnectionLine("dialup-5", "10.1.2.3", 139),
              "Connection: dialup-5 (10.1.2.3) on port 139 tcp (connection limit reached, closed)");
    // The noun is singular for a count of one and plural for any other count.
    EXPECT_EQ(DiscardedDatagramsLine(1, 19), "Discarded 1 further datagram on local port 19 udp");
    EXPECT_EQ(DiscardedDatagramsLine(9953, 19),
              "Discarded 9953 further datagrams on local port 19 udp");
    EXPECT_EQ(DroppedDatagramsLine(1, 19), "System dropped 1 datagram unread on local port 19 udp");
    EXPECT_EQ(DroppedDatagramsLine(4000, 65535),
              "System dropped 4000 datagrams unread on local port 65535 udp");
}

TEST(AttackLines, CommandsHaveFourArguments) {
    // Without a host name the first argument is "0". So the command keeps four arguments, and the
    // address stays in the same place.
    EXPECT_EQ(ConnectionCommand("", "10.1.2.3", 139), "/nuke 0 10.1.2.3 139 tcp");
    EXPECT_EQ(ConnectionCommand("dialup-5", "10.1.2.3", 139), "/nuke dialup-5 10.1.2.3 139 tcp");
    EXPECT_EQ(DatagramCommand("", "10.1.2.3", 19), "/nuke 0 10.1.2.3 19 udp");
    EXPECT_EQ(DatagramCommand("h", "10.1.2.3", 19), "/nuke h 10.1.2.3 19 udp");
}

TEST(AttackLines, AVeryLongHostCutsTheTcpTextBeforeThePort) {
    const std::string host(250, 'h');
    const std::string line = ConnectionLine(host, "10.1.2.3", 139);
    // "Connection: " has 12 bytes, plus 250 h makes 262, which is cut to 255 before "139 tcp" is
    // added. The address and " on port " fall away, but the port and protocol always stay.
    EXPECT_EQ(line, ("Connection: " + host).substr(0, 255) + "139 tcp");
    EXPECT_EQ(ConnectionCommand(host, "10.1.2.3", 139),
              ("/nuke " + host + " 10.1.2.3 ").substr(0, 255) + "139 tcp");
}

}  // namespace
