// What the status bar's field and the tray's tool-tip say about the watched ports.
#include "app/WatchStateText.h"
#include "desktop/TrayIcon.h"

#include <gtest/gtest.h>

namespace {

// An empty list says no port is watched and gets the group-joining hint. One port takes the
// singular, two the plural, and any watched port leaves the hint empty.
TEST(WatchStateText, SaysHowManyPortsAreWatchedOrThatNoneIsAndWhatToDo) {
    EXPECT_EQ(WatchStateText({}), "Not watching any port");
    EXPECT_TRUE(WatchStateHint({}).contains("sudo adduser $USER zembrik"));
    EXPECT_EQ(WatchStateText({"139"}), "Watching 1 port");
    EXPECT_EQ(WatchStateText({"139", "19/udp"}), "Watching 2 ports");
    EXPECT_EQ(WatchStateHint({"139"}), "");
}

TEST(WatchStateText, TheTrayToolTipListsAsManyPortsAsFitAndTheirCount) {
    EXPECT_EQ(TrayToolTipText({"139", "138", "19/udp"}, "7"),
              "Zembrik 2.0 - Nukes: 7\n3 watched: 139 138 19/udp");
    EXPECT_EQ(TrayToolTipText({}, "0"), "Zembrik 2.0 - Nukes: 0\nNOT watching any port");
    // Fifty five-digit ports cannot all fit, so the tool-tip must stay within the tray's limit. It
    // must still start with the count of 50 and the first ports, and end on a whole port number.
    std::vector<std::string> many;
    for (int port = 40000; port < 40050; ++port) {
        many.push_back(std::to_string(port));
    }
    const QString full = TrayToolTipText(many, "123456");
    EXPECT_LE(full.size(), TTrayIcon::MaxToolTipLength);
    EXPECT_TRUE(full.contains("\n50 watched: 40000 40001"));
    EXPECT_FALSE(full.endsWith(" ")) << "only whole port numbers";
    EXPECT_TRUE(full.section(' ', -1).size() == 5) << full.toStdString();
}

}  // namespace
