// One table of range texts read by every user of address ranges: the range itself, the ignore
// rules, the history's filter on attacks and incidents, and the history window's sender filter
// and its "Ignore its network" entries, which the ignore rules must read back. They all agree on
// which texts are ranges and which senders a range holds.
#include "address/AddressRange.h"
#include "history/HistoryFilter.h"
#include "history/HistoryReader.h"
#include "outputs/history/HistorySink.h"
#include "historyview/HistoryFilterBar.h"
#include "historyview/HistoryTableModel.h"
#include "historyview/HistoryWindow.h"
#include "watch/IgnoreRules.h"

#include "support/EventPump.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using zembrik::AddressRange;
using zembrik::IpAddress;
using Senders = std::set<std::string>;

const std::vector<std::string> senders{
    "10.0.0.1",    "10.255.255.255",   "11.0.0.1",    "203.0.113.5",
    "2001:db8::1", "2001:db8:ffff::1", "2001:db9::1", "fe80::1",
};
const Senders allIpv4{"10.0.0.1", "10.255.255.255", "11.0.0.1", "203.0.113.5"};
const Senders allIpv6{"2001:db8::1", "2001:db8:ffff::1", "2001:db9::1", "fe80::1"};
const Senders tenSlashEight{"10.0.0.1", "10.255.255.255"};

// One range text as a user might type it: whether it parses, the text the parsed range gives back,
// and which of the eight senders it holds.
struct RangeCase {
    std::string text;
    bool valid;
    std::string canonical;  // the range's own text
    Senders inside;
};

const std::vector<RangeCase> cases{
    {"10.0.0.0/8", true, "10.0.0.0/8", tenSlashEight},
    {"10.1.2.3/8", true, "10.0.0.0/8", tenSlashEight},
    {"10.0.0.0/08", true, "10.0.0.0/8", tenSlashEight},
    {"::ffff:10.0.0.0/104", true, "10.0.0.0/8", tenSlashEight},
    {"::FFFF:10.0.0.0/104", true, "10.0.0.0/8", tenSlashEight},
    {"::ffff:0:0/96", true, "0.0.0.0/0", allIpv4},
    {"0.0.0.0/0", true, "0.0.0.0/0", allIpv4},
    {"203.0.113.5/32", true, "203.0.113.5/32", {"203.0.113.5"}},
    {"203.0.113.5", true, "203.0.113.5/32", {"203.0.113.5"}},
    {"::ffff:203.0.113.5/128", true, "203.0.113.5/32", {"203.0.113.5"}},
    {"2001:db8::/32", true, "2001:db8::/32", {"2001:db8::1", "2001:db8:ffff::1"}},
    {"2001:DB8:0::1/128", true, "2001:db8::1/128", {"2001:db8::1"}},
    {"2001:db8::1", true, "2001:db8::1/128", {"2001:db8::1"}},
    {"fe80::/10", true, "fe80::/10", {"fe80::1"}},
    // IPv4 senders are held as IPv4: no IPv6 range holds them, not even the whole space.
    {"::/0", true, "::/0", allIpv6},
    {"::/80", true, "::/80", {}},
    {"10.0.0.0/33", false, "", {}},
    {"2001:db8::/129", false, "", {}},
    {"::ffff:10.0.0.0/8", false, "", {}},
    {"::ffff:10.0.0.0/129", false, "", {}},
    {"10.0.0.0/", false, "", {}},
    {"10.0.0.0/-1", false, "", {}},
    {"10.0.0.0/+8", false, "", {}},
    {"10.0.0.0/8x", false, "", {}},
    {"10.0.0.0/8/8", false, "", {}},
    {"10.0.0/8", false, "", {}},
    {"/8", false, "", {}},
    {"host/8", false, "", {}},
    {"10.0.0.0 /8", false, "", {}},
    {"10.0.0.0/ 8", false, "", {}},
    {"10. 0.0.0/8", false, "", {}},
};

// Only the first slot of the ignore list is filled; the others keep the default values of a
// value-initialized IgnoreList.
IgnoreRules RulesOf(const std::string& entry) {
    IgnoreList list{};
    list[0] = entry;
    return IgnoreRules(list);
}

// Asks the rules about each of the eight fixed senders and collects those they ignore; each sender
// text parses, so the dereference always has a value.
Senders IgnoredBy(const IgnoreRules& rules) {
    Senders ignored;
    for (const std::string& sender : senders) {
        if (rules.Ignores(*IpAddress::Parse(sender), "")) {
            ignored.insert(sender);
        }
    }
    return ignored;
}

// A set, so row order and repeated senders do not matter when the result is compared with a
// RangeCase's inside set.
Senders SendersIn(QSqlQuery rows, int addressColumn) {
    Senders found;
    while (rows.next()) {
        found.insert(rows.value(addressColumn).toString().toStdString());
    }
    return found;
}

class AddressRangeUsersTest : public testing::Test {
  protected:
    // Writes one connection for each sender through a HistorySink, waits up to 20 seconds for it
    // to go idle and closes it before the window opens the same file. The window's ignore callback
    // records every entry and returns true to accept it.
    void SetUp() override {
        HistorySink sink([](const std::string&) {});
        sink.Open(Path(), {});
        const std::int64_t now = NowMicroseconds();
        for (const std::string& sender : senders) {
            WatchEvent event{.kind = EventKind::Connection,
                             .senderAddress = sender,
                             .watchedPort = 23,
                             .protocol = "tcp"};
            // One minute in the past, so each attack lies inside the All range the window is
            // switched to below.
            event.timeMicroseconds = now - 60LL * 1000 * 1000;
            sink.Deliver(event);
        }
        ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(20)));
        sink.Close();
        window = std::make_unique<HistoryWindow>(Path(), [this](const std::string& entry) {
            ignored.push_back(entry);
            return true;
        });
        window->show();
        window->Filters->Range->setCurrentIndex(3);  // All
        window->Tabs->setCurrentWidget(window->AttackTable);
    }

    std::string Path() const { return dir.File("history.sqlite"); }

    // ASSERT_TRUE in a void helper only returns from this helper; the calling test goes on after
    // the failure is recorded.
    void Settle() {
        ASSERT_TRUE(PumpUntil([this] { return !window->Busy(); }, std::chrono::seconds(20)));
    }

    // The senders the window's attack table shows for a sender filter.
    Senders ShownFor(const std::string& text) {
        // Setting the text alone does not apply the filter; the emitted editingFinished is what
        // makes the window ask again, and Settle waits for its answer.
        window->Filters->Sender->setText(QString::fromStdString(text));
        Q_EMIT window->Filters->Sender->editingFinished();
        Settle();
        HistoryTableModel* model = window->AttackTable->Model();
        // The model hands rows out a page at a time, so every page is fetched before the senders
        // are collected.
        while (model->canFetchMore({})) {
            model->fetchMore({});
            EXPECT_TRUE(PumpUntil([model] { return !model->Waiting(); }));
        }
        Senders shown;
        for (int row = 0; row < model->rowCount(); ++row) {
            shown.insert(model->Value(row, attackSenderColumn).toString().toStdString());
        }
        return shown;
    }

    // The sender's column index in attack rows and in incident rows, used both for the reader's
    // query results and for the window's model.
    static constexpr int attackSenderColumn = 4;
    static constexpr int incidentSenderColumn = 3;
    TempDir dir;
    std::unique_ptr<HistoryWindow> window;
    std::vector<std::string> ignored;
};

// For each case, the parser, the ignore rules, the reader's attack and incident queries and the
// window's sender filter must all hold the same senders, so a change to one range reader that the
// others do not share fails here.
TEST_F(AddressRangeUsersTest, EveryUserReadsARangeTextAlike) {
    HistoryReader reader(Path());
    ASSERT_TRUE(reader.IsOpen()) << reader.Problem();
    for (const RangeCase& c : cases) {
        SCOPED_TRACE("range text \"" + c.text + "\"");
        const std::optional<AddressRange> range = AddressRange::Parse(c.text);
        ASSERT_EQ(range.has_value(), c.valid);
        if (range) {
            EXPECT_EQ(range->Text(), c.canonical);
            // Parsing the range's own text must give back an equal range, so a canonical text
            // saved anywhere reads the same again.
            EXPECT_EQ(AddressRange::Parse(range->Text()), range) << "its text reads back";
        }
        const bool withPrefix = c.text.find('/') != std::string::npos;
        EXPECT_EQ(IgnoreRules::IsRange(c.text), c.valid && withPrefix);
        EXPECT_EQ(IgnoredBy(RulesOf(c.text)), c.inside) << "by the ignore rules";
        HistoryFilter filter;
        filter.sender = c.text;
        EXPECT_EQ(SendersIn(reader.Attacks(filter), attackSenderColumn), c.inside)
            << "by the history's attacks";
        EXPECT_EQ(SendersIn(reader.Incidents(filter), incidentSenderColumn), c.inside)
            << "by the history's incidents";
        EXPECT_EQ(ShownFor(c.text), c.inside) << "by the history window";
    }
}

// For each sender, the filter narrows the table to its one row, so row 0 is that sender, and the
// network entry of its menu goes through the ignore callback into ignored.
TEST_F(AddressRangeUsersTest, TheWindowsNetworkEntriesAreRangesTheIgnoreRulesHoldTheSenderIn) {
    for (const std::string& sender : senders) {
        SCOPED_TRACE(sender);
        ASSERT_EQ(ShownFor(sender), Senders{sender});
        // Triggers every action whose text begins with the network entry's prefix; the callback
        // appends each entry it receives.
        for (QAction* action : window->ContextMenuFor(0)->actions()) {
            if (action->text().startsWith("Ignore its &network")) {
                action->trigger();
            }
        }
        ASSERT_FALSE(ignored.empty());
        const std::string network = ignored.back();
        // Cleared so the next sender's check sees only the entry made for it.
        ignored.clear();
        // IPv4 senders are expected to get a /24 network and IPv6 senders a /64; a colon in the
        // text marks an IPv6 sender.
        const int prefix = sender.find(':') == std::string::npos ? 24 : 64;
        EXPECT_TRUE(network.ends_with("/" + std::to_string(prefix))) << network;
        EXPECT_TRUE(IgnoreRules::IsRange(network)) << network;
        EXPECT_TRUE(IgnoredBy(RulesOf(network)).contains(sender)) << network;
    }
}

}  // namespace
