// The history window driven offscreen on a real history file: filters, sorting in the database,
// the details pane, exports, the context menu's ignore commands and the charts.
#include "history/HistoryFilter.h"
#include "history/HistorySink.h"
#include "historyview/HistoryCharts.h"
#include "historyview/HistoryFilterBar.h"
#include "historyview/HistoryTableModel.h"
#include "historyview/HistoryWindow.h"

#include "support/TempDir.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using testing::HasSubstr;

constexpr std::int64_t minute = 60LL * 1000 * 1000;

WatchEvent Attack(EventKind kind, const std::string& address, std::uint16_t port,
                  std::int64_t time) {
    WatchEvent event{.kind = kind, .senderAddress = address, .watchedPort = port};
    event.protocol = kind == EventKind::Datagram ? "udp" : "tcp";
    event.timeMicroseconds = time;
    return event;
}

class HistoryWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        const std::int64_t now = NowMicroseconds();
        HistorySink sink([](const std::string&) {});
        sink.Open(Path(), {});
        WatchEvent named = Attack(EventKind::Connection, "192.0.2.7", 23, now - 120 * minute);
        named.senderName = "bad\x1b[2Jname.example";
        sink.Deliver(named);
        sink.Deliver(Attack(EventKind::Datagram, "198.51.100.9", 19, now - 30 * minute));
        sink.Deliver(
            Attack(EventKind::Probe, "2001:db8:1:2:3:4:5:6", 22, now - 3 * 24 * 60 * minute));
        sink.Deliver(Attack(EventKind::Connection, "192.0.2.8", 80, now - 10 * minute));
        ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
        sink.Close();
        window = std::make_unique<HistoryWindow>(Path(), [this](const std::string& entry) {
            ignored.push_back(entry);
            return true;
        });
        window->show();
    }

    std::string Path() const { return dir.File("history.sqlite"); }

    // The display texts of a column of a table, all rows fetched.
    static std::vector<std::string> Column(HistoryTableModel* model, int column) {
        while (model->canFetchMore()) {
            model->fetchMore();
        }
        std::vector<std::string> texts;
        for (int row = 0; row < model->rowCount(); ++row) {
            texts.push_back(
                model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString());
        }
        return texts;
    }

    void SetSender(const QString& text) {
        window->Filters->Sender->setText(text);
        Q_EMIT window->Filters->Sender->editingFinished();
    }

    TempDir dir;
    std::unique_ptr<HistoryWindow> window;
    std::vector<std::string> ignored;
};

constexpr int attackTime = 1;
constexpr int attackSender = 4;
constexpr int attackName = 5;
constexpr int attackPort = 7;
constexpr int incidentLast = 2;
constexpr int incidentSender = 3;

TEST_F(HistoryWindowTest, ARefreshShowsTheAttacksWrittenSinceTheLastOne) {
    EXPECT_EQ(Column(window->Attacks(), attackSender).size(), 3u);
    HistorySink sink([](const std::string&) {});
    sink.Open(Path(), {});
    sink.Deliver(Attack(EventKind::Connection, "203.0.113.5", 25, NowMicroseconds()));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    window->Refresh();
    EXPECT_EQ(Column(window->Attacks(), attackSender).front(), "203.0.113.5");
    EXPECT_EQ(Column(window->Attacks(), attackSender).size(), 4u);
}

TEST_F(HistoryWindowTest, ShowsTheLast24HoursNewestFirstAndFollowsTheFilters) {
    EXPECT_EQ(Column(window->Attacks(), attackSender),
              (std::vector<std::string>{"192.0.2.8", "198.51.100.9", "192.0.2.7"}));
    EXPECT_EQ(Column(window->Incidents(), incidentSender).size(), 3u);

    window->Filters->Range->setCurrentIndex(3);  // All
    EXPECT_EQ(Column(window->Attacks(), attackSender).size(), 4u);
    SetSender("192.0.2.0/24");
    EXPECT_EQ(Column(window->Attacks(), attackSender),
              (std::vector<std::string>{"192.0.2.8", "192.0.2.7"}));
    EXPECT_EQ(Column(window->Incidents(), incidentSender),
              (std::vector<std::string>{"192.0.2.8", "192.0.2.7"}));
    SetSender("2001:db8:1:2::/64");
    EXPECT_EQ(Column(window->Attacks(), attackSender),
              (std::vector<std::string>{"2001:db8:1:2:3:4:5:6"}));
    SetSender("");
    window->Filters->Port->setText("19");
    Q_EMIT window->Filters->Port->editingFinished();
    EXPECT_EQ(Column(window->Attacks(), attackSender), (std::vector<std::string>{"198.51.100.9"}));
    window->Filters->Port->clear();
    window->Filters->Kind->setCurrentText("probe");
    EXPECT_EQ(Column(window->Attacks(), attackSender),
              (std::vector<std::string>{"2001:db8:1:2:3:4:5:6"}));
}

TEST_F(HistoryWindowTest, TablesOpenNewestFirstByTimeNotByWriteOrder) {
    // The probe three days old was written after newer attacks.
    window->Filters->Range->setCurrentIndex(3);  // All
    EXPECT_EQ(Column(window->Attacks(), attackSender),
              (std::vector<std::string>{"192.0.2.8", "198.51.100.9", "192.0.2.7",
                                        "2001:db8:1:2:3:4:5:6"}));
    EXPECT_EQ(Column(window->Incidents(), incidentSender),
              (std::vector<std::string>{"192.0.2.8", "198.51.100.9", "192.0.2.7",
                                        "2001:db8:1:2:3:4:5:6"}));
    for (auto [table, column] : {std::pair{window->AttackTable, attackTime},
                                 std::pair{window->IncidentTable, incidentLast}}) {
        EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), column);
        EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    }
}

TEST_F(HistoryWindowTest, HeadersSortInTheDatabase) {
    window->AttackTable->sortByColumn(attackPort, Qt::AscendingOrder);
    EXPECT_EQ(Column(window->Attacks(), attackPort), (std::vector<std::string>{"19", "23", "80"}));
    window->AttackTable->sortByColumn(attackPort, Qt::DescendingOrder);
    EXPECT_EQ(Column(window->Attacks(), attackPort), (std::vector<std::string>{"80", "23", "19"}));
    // A refresh keeps the order asked for.
    window->Refresh();
    EXPECT_EQ(Column(window->Attacks(), attackPort).front(), "80");
}

TEST_F(HistoryWindowTest, DetailsShowTheChosenRowWithoutControlCharacters) {
    window->Tabs->setCurrentWidget(window->AttackTable);
    window->AttackTable->selectRow(2);
    const std::string details = window->Details->toPlainText().toStdString();
    EXPECT_THAT(details, HasSubstr("Sender: 192.0.2.7\n"));
    EXPECT_THAT(details, HasSubstr("Name: bad?[2Jname.example\n"));
    EXPECT_EQ(details.find('\x1b'), std::string::npos);
}

TEST_F(HistoryWindowTest, ExportsTheFilteredAttacksToCsvAndJson) {
    SetSender("192.0.2.0/24");
    ASSERT_TRUE(window->ExportTo(dir.File("out.csv"), HistoryFormat::Csv));
    const std::string csv = ReadFile(dir.File("out.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
    EXPECT_THAT(csv, HasSubstr(",192.0.2.8,"));
    ASSERT_TRUE(window->ExportTo(dir.File("out.json"), HistoryFormat::Json));
    const nlohmann::json rows = nlohmann::json::parse(ReadFile(dir.File("out.json")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["sender"], "192.0.2.7");
    EXPECT_THAT(window->Status->text().toStdString(), HasSubstr("2 attacks exported"));

    EXPECT_FALSE(window->ExportTo(dir.File("missing/out.csv"), HistoryFormat::Csv));
    EXPECT_THAT(window->Status->text().toStdString(), HasSubstr("could not be written"));
}

// The action of a menu whose text starts with prefix.
QAction* Action(QMenu* menu, const QString& prefix) {
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(prefix)) {
            return action;
        }
    }
    ADD_FAILURE() << "no action " << prefix.toStdString();
    return nullptr;
}

TEST_F(HistoryWindowTest, TheContextMenuIgnoresASenderOrItsNetwork) {
    window->Filters->Range->setCurrentIndex(3);  // All
    window->Tabs->setCurrentWidget(window->AttackTable);
    window->AttackTable->sortByColumn(attackPort, Qt::AscendingOrder);  // 19, 22, 23, 80
    QMenu* v4 = window->ContextMenuFor(2);
    Action(v4, "&Ignore")->trigger();
    QAction* v4Network = Action(v4, "Ignore its &network");
    EXPECT_EQ(v4Network->text(), "Ignore its &network 192.0.2.0/24");
    v4Network->trigger();
    QMenu* v6 = window->ContextMenuFor(1);
    QAction* v6Network = Action(v6, "Ignore its &network");
    EXPECT_EQ(v6Network->text(), "Ignore its &network 2001:db8:1:2::/64");
    v6Network->trigger();
    EXPECT_EQ(ignored,
              (std::vector<std::string>{"192.0.2.7", "192.0.2.0/24", "2001:db8:1:2::/64"}));
    EXPECT_THAT(window->Details->toPlainText().toStdString(),
                HasSubstr("192.0.2.0/24 is on the ignore list now."));
}

TEST_F(HistoryWindowTest, ChartsFollowTheFiltersPerHourThenPerDay) {
    window->Tabs->setCurrentWidget(window->Charts);
    EXPECT_EQ(window->Charts->BucketMicroseconds(), 60 * minute);
    const auto* series = static_cast<QAbstractBarSeries*>(window->Charts->OverTime()->series()[0]);
    qreal total = 0;
    for (QBarSet* set : series->barSets()) {
        total += set->sum();
    }
    EXPECT_EQ(total, 3);
    const auto* ports = static_cast<QAbstractBarSeries*>(window->Charts->TopPorts()->series()[0]);
    EXPECT_EQ(ports->barSets()[0]->count(), 3);

    window->Filters->Range->setCurrentIndex(2);  // 7 days
    EXPECT_EQ(window->Charts->BucketMicroseconds(), 24 * 60 * minute);
    SetSender("198.51.100.9");
    const auto* senders =
        static_cast<QAbstractBarSeries*>(window->Charts->TopSenders()->series()[0]);
    ASSERT_EQ(senders->barSets()[0]->count(), 1);
    auto* labels =
        static_cast<QBarCategoryAxis*>(window->Charts->TopSenders()->axes(Qt::Vertical)[0]);
    EXPECT_EQ(labels->categories(), QStringList{"198.51.100.9"});
}

TEST(HistoryWindowWithoutFile, SaysSoInTheWindow) {
    TempDir dir;
    HistoryWindow window(dir.File("none.sqlite"), {});
    window.show();
    EXPECT_THAT(window.Status->text().toStdString(), HasSubstr("There is no history in"));
    EXPECT_FALSE(window.ExportTo(dir.File("out.csv"), HistoryFormat::Csv));
}

}  // namespace
