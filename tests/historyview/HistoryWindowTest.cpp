// The history window driven offscreen on a real history file: filters, sorting in the database,
// the details pane, exports, the context menu's ignore commands and the charts.
#include "history/HistoryFilter.h"
#include "outputs/history/HistorySink.h"
#include "historyview/HistoryCharts.h"
#include "historyview/HistoryFilterBar.h"
#include "historyview/HistoryTableModel.h"
#include "historyview/HistoryWindow.h"

#include "net/ScriptedResolver.h"

#include "support/EventPump.h"
#include "support/TempDir.h"

#include <QAbstractBarSeries>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <numeric>

namespace {

using testing::HasSubstr;

// One minute in microseconds, the unit of WatchEvent timestamps.
constexpr std::int64_t minute = 60LL * 1000 * 1000;

WatchEvent Attack(EventKind kind, const std::string& address, std::uint16_t port,
                  std::int64_t time) {
    WatchEvent event{.kind = kind, .senderAddress = address, .watchedPort = port};
    // Datagram attacks are given udp and every other kind tcp.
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
        // The ignore callback records each entry and returns true so the window treats it as
        // accepted.
        window = std::make_unique<HistoryWindow>(Path(), [this](const std::string& entry) {
            ignored.push_back(entry);
            return true;
        });
        window->show();
    }

    std::string Path() const { return dir.File("history.sqlite"); }

    // The display texts of a column of a table, all rows fetched.
    std::vector<std::string> Column(HistoryTableModel* model, int column) {
        // Settling first makes the rows come from the newest request rather than from one still on
        // its way.
        Settle();
        while (model->canFetchMore({})) {
            model->fetchMore({});
            EXPECT_TRUE(PumpUntil([model] { return !model->Waiting(); }));
        }
        std::vector<std::string> texts;
        for (int row = 0; row < model->rowCount(); ++row) {
            texts.push_back(
                model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString());
        }
        return texts;
    }

    // Waits until the window shows every answer it asked for.
    void Settle() {
        // EXPECT_TRUE rather than ASSERT_TRUE, so a timeout is recorded and the test keeps going
        // with whatever the window shows.
        EXPECT_TRUE(PumpUntil([this] { return !window->Busy(); }, std::chrono::seconds(20)));
    }

    // Exports and waits for the export to end; what the window then says.
    std::string Export(const std::string& file, HistoryFormat format) {
        // Waits before starting so the export does not overlap a query still running, and again
        // after so the status text is the export's final word.
        Settle();
        window->ExportTo(file, format);
        Settle();
        return window->Status->text().toStdString();
    }

    void SetSender(const QString& text) {
        window->Filters->Sender->setText(text);
        // The filter bar acts on editingFinished, not on each text change, so the signal is
        // emitted by hand.
        Q_EMIT window->Filters->Sender->editingFinished();
    }

    TempDir dir;
    std::unique_ptr<HistoryWindow> window;
    std::vector<std::string> ignored;
};

// The action of a menu whose text starts with prefix.
QAction* Action(QMenu* menu, const QString& prefix) {
    // Returns the first action whose text starts with the prefix; with no match it records a
    // failure and returns null.
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(prefix)) {
            return action;
        }
    }
    ADD_FAILURE() << "no action " << prefix.toStdString();
    return nullptr;
}

// Column indexes of the window's models: time, sender, name and port in the attack table; last
// time, sender and name in the incident table.
constexpr int attackTime = 1;
constexpr int attackSender = 4;
constexpr int attackName = 5;
constexpr int attackPort = 7;
constexpr int incidentLast = 2;
constexpr int incidentSender = 3;
constexpr int incidentName = 8;

// The window was built before this attack was written; Refresh makes it read the file again, and
// newest-first order puts the new attack at the front.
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

// No Refresh here: the window must notice the new attack on its own, and each sender is a separate
// incident, so both counts reach 4.
TEST_F(HistoryWindowTest, NewAttacksAppearWhileTheWindowIsOpenUnlessPaused) {
    EXPECT_EQ(Column(window->Attacks(), attackSender).size(), 3u);
    HistorySink sink([](const std::string&) {});
    sink.Open(Path(), {});
    sink.Deliver(Attack(EventKind::Connection, "203.0.113.5", 25, NowMicroseconds()));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    ASSERT_TRUE(
        PumpUntil([this] { return window->Attacks()->rowCount() == 4; }, std::chrono::seconds(20)));
    EXPECT_EQ(Column(window->Attacks(), attackSender).front(), "203.0.113.5");
    EXPECT_EQ(window->Counts->text().toStdString(), "4 incidents, 4 attacks");

    // With Live off, a second attack is written and the window is pumped for 2.5 seconds, time in
    // which a live update would have arrived; the table must stay at four rows.
    window->Live->setChecked(false);
    sink.Deliver(Attack(EventKind::Connection, "203.0.113.6", 25, NowMicroseconds()));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    PumpFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(window->Attacks()->rowCount(), 4) << "paused";
}

// The default range is the last 24 hours, so the three-day-old probe is left out until All is
// chosen.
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
    // The expected result is the probe on port 22, so choosing a kind must re-read the port field
    // that was cleared without an editingFinished.
    window->Filters->Kind->setCurrentText("probe");
    EXPECT_EQ(Column(window->Attacks(), attackSender),
              (std::vector<std::string>{"2001:db8:1:2:3:4:5:6"}));
}

// Under All the probe, written after newer attacks, still comes last in both tables, and the
// headers show descending order on the attack time and the incident's last time.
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

// Within the last 24 hours the ports are 19, 23 and 80; the order comes from the database, and
// Refresh keeps the header's chosen order.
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
    Settle();
    window->AttackTable->selectRow(2);
    const std::string details = window->Details->Fields->toPlainText().toStdString();
    EXPECT_THAT(details, HasSubstr("Sender: 192.0.2.7\n"));
    EXPECT_THAT(details, HasSubstr("Name: bad?[2Jname.example\n"));
    EXPECT_EQ(details.find('\x1b'), std::string::npos);
}

// Six hundred attacks one second apart are each within ten minutes of the previous one, so they
// form one incident; the attack at port 80 an hour before the first is its own incident. The
// sender filter leaves only this sender's rows.
TEST_F(HistoryWindowTest, DetailsShowEveryAttackOfTheChosenIncidentAPageAtATime) {
    // One sender's incident of 600 attacks a second apart (more than two pages), and an earlier
    // incident of the same sender that must not show with it.
    constexpr int attacks = 600;
    const std::int64_t start = NowMicroseconds() - 20 * minute;
    HistorySink sink([](const std::string&) {});
    sink.Open(Path(), {});
    sink.Deliver(Attack(EventKind::Connection, "203.0.113.50", 80, start - 60 * minute));
    for (int i = 0; i < attacks; ++i) {
        sink.Deliver(Attack(i % 2 == 0 ? EventKind::Datagram : EventKind::Connection,
                            "203.0.113.50", i % 2 == 0 ? 19 : 23, start + i * 1000LL * 1000));
    }
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    SetSender("203.0.113.50");

    struct Case {
        HistoryTable* table;
        int row;
        std::size_t attacks;
    };
    // Row 0 of the attack table is one of the 600 attacks, so its incident lists all 600; incident
    // row 0 is the same incident, and incident row 1 is the earlier one with a single attack.
    for (const Case& chosen :
         {Case{window->AttackTable, 0, attacks}, Case{window->IncidentTable, 0, attacks},
          Case{window->IncidentTable, 1, 1}}) {
        window->Tabs->setCurrentWidget(chosen.table);
        Settle();
        chosen.table->selectRow(chosen.row);
        Settle();
        HistoryTableModel* shown = window->Details->IncidentAttacks->Model();
        // Before Column fetches more, the list holds at most one page; Column then fetches every
        // page, so all attacks of the incident are counted.
        EXPECT_LE(shown->rowCount(), HistoryTableModel::pageRows) << "a page at a time";
        const std::vector<std::string> senders = Column(shown, attackSender);
        EXPECT_EQ(senders.size(), chosen.attacks);
        EXPECT_EQ(std::count(senders.begin(), senders.end(), "203.0.113.50"),
                  static_cast<std::ptrdiff_t>(chosen.attacks));
        EXPECT_THAT(window->Details->Incident->text().toStdString(),
                    HasSubstr(chosen.attacks == 1 ? "Incident of 203.0.113.50: 1 attack from "
                                                  : "Incident of 203.0.113.50: 600 attacks from "));
    }

    // An attack of the incident shows its fields beside it.
    window->Details->IncidentAttacks->selectRow(0);
    // The last selection was the single-attack incident, so its one attack, the port 80
    // connection, fills the fields.
    EXPECT_THAT(window->Details->Fields->toPlainText().toStdString(), HasSubstr("Port: 80\n"));
}

// A scripted resolver answers the lookup, so the reply comes without real DNS; it is removed again
// at the end of the test.
TEST_F(HistoryWindowTest, TheAnswersOfCommandsShowAboveTheDetails) {
    auto resolver = std::make_shared<ScriptedResolver>();
    resolver->AddHost("192.0.2.7", "host.example");
    SetResolver(resolver);
    window->Tabs->setCurrentWidget(window->AttackTable);
    Settle();
    window->AttackTable->selectRow(2);  // 192.0.2.7, whose fields fill the pane
    Settle();
    QMenu* menu = window->ContextMenuFor(2);
    // Three commands give four answers: the sender ignored, its network ignored, the lookup
    // started and its result. Only the newest three must remain, so the first answer drops off.
    Action(menu, "&Ignore")->trigger();
    Action(menu, "Ignore its &network")->trigger();
    Action(menu, "&Look the name up again")->trigger();
    EXPECT_TRUE(PumpUntil([this] {
        return window->Details->Answers->text().contains("192.0.2.7 is host.example.");
    }));
    SetResolver(nullptr);
    // The newest three, whatever the pane shows below them.
    EXPECT_EQ(window->Details->Answers->text().toStdString(),
              "192.0.2.0/24 is on the ignore list now.\nLooking up 192.0.2.7...\n"
              "192.0.2.7 is host.example.");
    // The answers must be visible and unclipped: their visible region covers the whole label.
    EXPECT_TRUE(window->Details->Answers->isVisible());
    EXPECT_EQ(window->Details->Answers->visibleRegion().boundingRect(),
              window->Details->Answers->rect());
}

TEST_F(HistoryWindowTest, ExportsTheFilteredAttacksToCsvAndJson) {
    SetSender("192.0.2.0/24");
    EXPECT_THAT(Export(dir.File("out.csv"), HistoryFormat::Csv), HasSubstr("2 attacks exported"));
    const std::string csv = ReadFile(dir.File("out.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
    EXPECT_THAT(csv, HasSubstr(",192.0.2.8,"));
    EXPECT_THAT(Export(dir.File("out.json"), HistoryFormat::Json), HasSubstr("2 attacks exported"));
    const nlohmann::json rows = nlohmann::json::parse(ReadFile(dir.File("out.json")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["sender"], "192.0.2.7");

    // The directory does not exist, so the export must fail and say so in the status.
    EXPECT_THAT(Export(dir.File("missing/out.csv"), HistoryFormat::Csv),
                HasSubstr("could not be written"));
}

// Cancel right after starting: the window is no longer busy at once, and the next export must
// still write all three attacks (header plus three rows, four newlines) while no cancelled file is
// left behind.
TEST_F(HistoryWindowTest, ACancelledExportLeavesNoFileAndTheNextOneIsWhole) {
    Settle();
    window->ExportTo(dir.File("cancelled.csv"), HistoryFormat::Csv);
    window->Cancel();
    EXPECT_FALSE(window->Busy());
    EXPECT_THAT(window->Status->text().toStdString(), HasSubstr("was cancelled"));
    // The next export runs on the same thread after the cancelled one has ended, whether it was
    // stopped while writing or had finished just before.
    EXPECT_THAT(Export(dir.File("next.csv"), HistoryFormat::Csv),
                HasSubstr("3 attacks exported to"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("cancelled.csv")));
    const std::string csv = ReadFile(dir.File("next.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;
}

TEST_F(HistoryWindowTest, TheContextMenuIgnoresASenderOrItsNetwork) {
    window->Filters->Range->setCurrentIndex(3);  // All
    window->Tabs->setCurrentWidget(window->AttackTable);
    window->AttackTable->sortByColumn(attackPort, Qt::AscendingOrder);  // 19, 22, 23, 80
    Settle();
    QMenu* v4 = window->ContextMenuFor(2);
    Action(v4, "&Ignore")->trigger();
    QAction* v4Network = Action(v4, "Ignore its &network");
    EXPECT_EQ(v4Network->text(), "Ignore its &network 192.0.2.0/24");
    v4Network->trigger();
    QMenu* v6 = window->ContextMenuFor(1);
    QAction* v6Network = Action(v6, "Ignore its &network");
    EXPECT_EQ(v6Network->text(), "Ignore its &network 2001:db8:1:2::/64");
    v6Network->trigger();
    // The ignore callback receives the sender, then its network, then the IPv6 network, in the
    // order triggered.
    EXPECT_EQ(ignored,
              (std::vector<std::string>{"192.0.2.7", "192.0.2.0/24", "2001:db8:1:2::/64"}));
    EXPECT_THAT(window->Details->Answers->text().toStdString(),
                HasSubstr("192.0.2.0/24 is on the ignore list now."));
}

// OnUnignore sets the callback for taking an entry off again; returning true accepts the removal.
TEST_F(HistoryWindowTest, WhatTheWindowIgnoredCanBeTakenOffAgain) {
    std::vector<std::string> removed;
    window->OnUnignore([&removed](const std::string& entry) {
        removed.push_back(entry);
        return true;
    });
    window->Tabs->setCurrentWidget(window->AttackTable);
    Settle();
    // Newest first: 192.0.2.8, 198.51.100.9, 192.0.2.7.
    for (QAction* action : window->ContextMenuFor(2)->actions()) {
        EXPECT_FALSE(action->text().startsWith("&Stop ignoring")) << "nothing added yet";
    }
    Action(window->ContextMenuFor(2), "Ignore its &network")->trigger();
    Action(window->ContextMenuFor(2), "&Stop ignoring \"192.0.2.0/24\"")->trigger();
    EXPECT_EQ(removed, std::vector<std::string>{"192.0.2.0/24"});
    EXPECT_THAT(window->Details->Answers->text().toStdString(),
                HasSubstr("\"192.0.2.0/24\" is off the ignore list again."));
    for (QAction* action : window->ContextMenuFor(2)->actions()) {
        EXPECT_FALSE(action->text().startsWith("&Stop ignoring")) << "taken off already";
    }
}

TEST_F(HistoryWindowTest, TheMenuShowsASendersAttacksAndCopiesARow) {
    window->Filters->Range->setCurrentIndex(3);  // All
    window->Tabs->setCurrentWidget(window->IncidentTable);
    Settle();
    // The incidents name their sender.
    EXPECT_EQ(Column(window->Incidents(), incidentName),
              (std::vector<std::string>{"", "", "bad?[2Jname.example", ""}));
    Action(window->ContextMenuFor(2), "Copy &row")->trigger();
    const std::string copied = QApplication::clipboard()->text().toStdString();
    // A copied row holds "field: value" pairs separated by tabs.
    EXPECT_THAT(copied, HasSubstr("Sender: 192.0.2.7\t"));
    EXPECT_THAT(copied, HasSubstr("Name: bad?[2Jname.example"));
    Action(window->ContextMenuFor(2), "&Show this sender's attacks")->trigger();
    EXPECT_EQ(window->Tabs->currentWidget(), window->AttackTable);
    EXPECT_EQ(Column(window->Attacks(), attackSender), std::vector<std::string>{"192.0.2.7"});
}

// The last 24 hours are drawn per hour; the bar sets of the time chart sum to the three attacks of
// that range, and the ports chart has one bar each for 19, 23 and 80.
TEST_F(HistoryWindowTest, ChartsFollowTheFiltersPerHourThenPerDay) {
    window->Tabs->setCurrentWidget(window->Charts);
    Settle();
    EXPECT_EQ(window->Charts->ShownStretch(), HistoryChartFigures::Stretch::Hour);
    const auto* series = static_cast<QAbstractBarSeries*>(window->Charts->OverTime()->series()[0]);
    qreal total = 0;
    for (QBarSet* set : series->barSets()) {
        total += set->sum();
    }
    EXPECT_EQ(total, 3);
    const auto* ports = static_cast<QAbstractBarSeries*>(window->Charts->TopPorts()->series()[0]);
    EXPECT_EQ(ports->barSets()[0]->count(), 3);

    // Seven days is more than 48 hours, so the time chart changes to one bar per day.
    window->Filters->Range->setCurrentIndex(2);  // 7 days
    Settle();
    EXPECT_EQ(window->Charts->ShownStretch(), HistoryChartFigures::Stretch::Day);
    SetSender("198.51.100.9");
    Settle();
    const auto* senders =
        static_cast<QAbstractBarSeries*>(window->Charts->TopSenders()->series()[0]);
    ASSERT_EQ(senders->barSets()[0]->count(), 1);
    auto* labels =
        static_cast<QBarCategoryAxis*>(window->Charts->TopSenders()->axes(Qt::Vertical)[0]);
    EXPECT_EQ(labels->categories(), QStringList{"198.51.100.9"});
}

// Three sorts requested without waiting; Column settles only once, and the rows must follow the
// last request, the sender ascending, with no earlier answer shown over it.
TEST_F(HistoryWindowTest, TheNewestRequestWinsAndTheWindowSaysWhatItShows) {
    // Asked one after another without waiting: only the last order may show.
    window->AttackTable->sortByColumn(attackPort, Qt::AscendingOrder);
    window->AttackTable->sortByColumn(attackPort, Qt::DescendingOrder);
    window->AttackTable->sortByColumn(attackSender, Qt::AscendingOrder);
    EXPECT_EQ(Column(window->Attacks(), attackSender),
              (std::vector<std::string>{"192.0.2.7", "192.0.2.8", "198.51.100.9"}));
    EXPECT_EQ(window->Counts->text().toStdString(), "3 incidents, 3 attacks");
    window->Filters->Range->setCurrentIndex(3);  // All
    Settle();
    EXPECT_EQ(window->Counts->text().toStdString(), "4 incidents, 4 attacks");
    EXPECT_FALSE(window->Progress->isVisible());
    EXPECT_FALSE(window->CancelButton->isVisible());
}

// The All request is cancelled before its answer arrives: the three rows of the last 24 hours
// stay, and 200 ms of pumping checks that a late answer is not applied.
TEST_F(HistoryWindowTest, CancelKeepsWhatIsShownAndSaysSo) {
    Settle();
    window->Filters->Range->setCurrentIndex(3);  // All
    window->Cancel();
    EXPECT_FALSE(window->Busy());
    EXPECT_THAT(window->Status->text().toStdString(), HasSubstr("Stopped"));
    EXPECT_EQ(window->Attacks()->rowCount(), 3) << "the rows shown before stay";
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(window->Attacks()->rowCount(), 3) << "the cancelled answer never shows";
}

// Local times are shown to the second with no fraction, and the header names the offset as
// GMT+hhmm, with no offset when it is zero. With UTC chosen the header, the date fields and the
// export all switch; the JSON time keeps microseconds and ends in Z.
TEST_F(HistoryWindowTest, TimesAreLocalToTheSecondOrUtcThroughout) {
    Settle();
    const std::string local = Column(window->Attacks(), attackTime).front();
    EXPECT_THAT(local,
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_THAT(window->Attacks()
                    ->headerData(attackTime, Qt::Horizontal, Qt::DisplayRole)
                    .toString()
                    .toStdString(),
                testing::MatchesRegex("Time \\(GMT([+-][0-9]{4})?\\)"));
    window->Filters->Utc->setChecked(true);
    Settle();
    EXPECT_EQ(window->Attacks()
                  ->headerData(attackTime, Qt::Horizontal, Qt::DisplayRole)
                  .toString()
                  .toStdString(),
              "Time (GMT)");
    EXPECT_EQ(window->Filters->From->timeSpec(), Qt::UTC);
    EXPECT_THAT(Export(dir.File("utc.json"), HistoryFormat::Json), HasSubstr("exported"));
    const nlohmann::json rows = nlohmann::json::parse(ReadFile(dir.File("utc.json")));
    EXPECT_THAT(rows[0]["time"].get<std::string>(),
                testing::MatchesRegex(".*T[0-9:]{8}\\.[0-9]{6}Z"));
}

// The date fields follow the range: 24 hours, then 7 days, then for All from the oldest attack,
// the three-day-old probe, up to now, about 72 hours.
TEST_F(HistoryWindowTest, TheDatesFollowTheRangeChosen) {
    const auto hoursShown = [this] {
        return window->Filters->From->dateTime().secsTo(window->Filters->To->dateTime()) / 3600.0;
    };
    EXPECT_NEAR(hoursShown(), 24, 0.1);
    window->Filters->Range->setCurrentIndex(2);  // 7 days
    EXPECT_NEAR(hoursShown(), 7 * 24, 0.1);
    window->Filters->Range->setCurrentIndex(3);  // All: from the oldest attack
    Settle();
    EXPECT_NEAR(hoursShown(), 3 * 24, 0.1);
}

// Each top is the largest count rounded up so the axis splits into whole steps: 7 gives a top of 8
// with 5 ticks (steps of 2), 2778 gives 3000 with 4 ticks (steps of 1000), and 0 still gives a top
// of 1 with 2 ticks.
TEST(HistoryChartScale, CountAxesTickOnWholeNumbers) {
    struct Case {
        std::int64_t most;
        std::int64_t top;
        int ticks;
    };
    const Case cases[] = {
        {0, 1, 2}, {1, 1, 2},   {2, 2, 3},       {5, 5, 6},         {6, 6, 4},
        {7, 8, 5}, {11, 15, 4}, {2778, 3000, 4}, {11112, 15000, 4}, {1000000, 1000000, 6}};
    for (const Case& row : cases) {
        const HistoryCharts::CountScale scale = HistoryCharts::ScaleFor(row.most);
        EXPECT_EQ(scale.top, row.top) << row.most;
        EXPECT_EQ(scale.ticks, row.ticks) << row.most;
        EXPECT_EQ(scale.top % (scale.ticks - 1), 0) << "whole steps for " << row.most;
    }
}

// Bounds are inclusive: exactly 48 hours is still per hour, and one microsecond more is per day;
// past 92 days it is per month.
TEST(HistoryChartStretch, FollowsTheSpan) {
    using Stretch = HistoryChartFigures::Stretch;
    constexpr std::int64_t hour = 60 * minute;
    constexpr std::int64_t day = 24 * hour;
    const std::pair<std::int64_t, Stretch> cases[] = {{0, Stretch::Hour},
                                                      {hour, Stretch::Hour},
                                                      {48 * hour, Stretch::Hour},
                                                      {48 * hour + 1, Stretch::Day},
                                                      {7 * day, Stretch::Day},
                                                      {92 * day, Stretch::Day},
                                                      {92 * day + 1, Stretch::Month},
                                                      {3650 * day, Stretch::Month}};
    for (const auto& [span, stretch] : cases) {
        EXPECT_EQ(HistoryChartFigures::StretchFor(span), stretch) << span;
    }
}

// Figures of count stretches in UTC from a first one.
HistoryChartFigures Stretches(HistoryChartFigures::Stretch stretch, const QDateTime& first,
                              int count) {
    // Builds count + 1 bounds in microseconds, so there are count stretches; months are stepped
    // with addMonths so they keep their uneven lengths.
    HistoryChartFigures figures;
    figures.stretch = stretch;
    figures.clock = HistoryClock(HistoryClock::Zone::Utc);
    for (int index = 0; index <= count; ++index) {
        const QDateTime start =
            stretch == HistoryChartFigures::Stretch::Hour  ? first.addSecs(3600LL * index)
            : stretch == HistoryChartFigures::Stretch::Day ? first.addDays(index)
                                                           : first.addMonths(index);
        figures.bounds.push_back(start.toMSecsSinceEpoch() * 1000);
    }
    return figures;
}

// TimeLabels gives pairs of stretch index and text, and never more than twelve. Three hours are
// all named; 48 hours from 01:00 get a label every sixth hour at midnight, 06:00, 12:00 and 18:00,
// so the first is index 5.
TEST(HistoryChartLabels, NameWholeHoursDaysOrMonthsAtMostADozen) {
    using Stretch = HistoryChartFigures::Stretch;
    using Labels = std::vector<std::pair<int, QString>>;
    const auto utc = [](int year, int month, int day, int hour) {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
    };
    struct Case {
        const char* what;
        HistoryChartFigures figures;
        Labels labels;
    };
    const Case cases[] = {
        {"three hours, each named",
         Stretches(Stretch::Hour, utc(2026, 12, 14, 0), 3),
         {{0, "Mon 00:00"}, {1, "Mon 01:00"}, {2, "Mon 02:00"}}},
        {"48 hours, every sixth from midnight",
         Stretches(Stretch::Hour, utc(2026, 12, 13, 1), 48),
         {{5, "Sun 06:00"},
          {11, "Sun 12:00"},
          {17, "Sun 18:00"},
          {23, "Mon 00:00"},
          {29, "Mon 06:00"},
          {35, "Mon 12:00"},
          {41, "Mon 18:00"},
          {47, "Tue 00:00"}}},
        {"ten days, each named",
         Stretches(Stretch::Day, utc(2026, 12, 5, 0), 10),
         {{0, "5 Dec"},
          {1, "6 Dec"},
          {2, "7 Dec"},
          {3, "8 Dec"},
          {4, "9 Dec"},
          {5, "10 Dec"},
          {6, "11 Dec"},
          {7, "12 Dec"},
          {8, "13 Dec"},
          {9, "14 Dec"}}},
        {"90 days, every other Monday",
         Stretches(Stretch::Day, utc(2026, 9, 15, 0), 90),
         {{13, "28 Sep"},
          {27, "12 Oct"},
          {41, "26 Oct"},
          {55, "9 Nov"},
          {69, "23 Nov"},
          {83, "7 Dec"}}},
        {"two years, every other month from January",
         Stretches(Stretch::Month, utc(2025, 1, 1, 0), 24),
         {{0, "Jan 2025"},
          {2, "Mar 2025"},
          {4, "May 2025"},
          {6, "Jul 2025"},
          {8, "Sep 2025"},
          {10, "Nov 2025"},
          {12, "Jan 2026"},
          {14, "Mar 2026"},
          {16, "May 2026"},
          {18, "Jul 2026"},
          {20, "Sep 2026"},
          {22, "Nov 2026"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryCharts::TimeLabels(c.figures), c.labels) << c.what;
    }
}

// A TZ with summer time, so the month bounds have to land on local midnight under both offsets;
// the two old attacks plus the four of SetUp make six in the month chart.
TEST_F(HistoryWindowTest, ChartsOfMoreThanAboutThreeMonthsArePerMonthAndAMonthCanBeChosen) {
    // Months begin at local midnight, in summer time as in winter time.
    const ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    const std::int64_t now = NowMicroseconds();
    HistorySink sink([](const std::string&) {});
    sink.Open(Path(), {.days = 0});
    sink.Deliver(Attack(EventKind::Connection, "203.0.113.200", 25, now - 200 * 24 * 60 * minute));
    sink.Deliver(Attack(EventKind::Connection, "203.0.113.100", 25, now - 100 * 24 * 60 * minute));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    window->Filters->Range->setCurrentIndex(3);  // All
    window->Tabs->setCurrentWidget(window->Charts);
    Settle();
    EXPECT_EQ(window->Charts->ShownStretch(), HistoryChartFigures::Stretch::Month);
    auto* overTime = static_cast<QAbstractBarSeries*>(window->Charts->OverTime()->series()[0]);
    // Seven or eight monthly bars, depending on where in the month the 200-day-old attack falls.
    const int months = overTime->barSets()[0]->count();
    EXPECT_GE(months, 7);
    EXPECT_LE(months, 8);
    std::vector<qreal> perMonth(months);
    for (const QBarSet* set : overTime->barSets()) {
        for (int index = 0; index < months; ++index) {
            perMonth[index] += set->at(index);
        }
    }
    EXPECT_EQ(perMonth.front(), 1) << "the oldest attack's month comes first";
    EXPECT_EQ(std::accumulate(perMonth.begin(), perMonth.end(), qreal{0}), 6);

    // A short range of All is drawn per hour.
    window->Filters->Kind->setCurrentText("datagram");
    Settle();
    EXPECT_EQ(window->Charts->ShownStretch(), HistoryChartFigures::Stretch::Hour);
    window->Filters->Kind->setCurrentIndex(0);
    Settle();

    overTime = static_cast<QAbstractBarSeries*>(window->Charts->OverTime()->series()[0]);
    // Clicking the first month makes a From-to range from local midnight on the 1st to the same
    // time a month later, which holds only the 200-day-old attack.
    Q_EMIT overTime->clicked(0, overTime->barSets()[0]);
    EXPECT_EQ(window->Filters->Range->currentText(), "From-to");
    EXPECT_EQ(window->Filters->From->dateTime().date().day(), 1);
    EXPECT_EQ(window->Filters->From->dateTime().time(), QTime(0, 0));
    EXPECT_EQ(window->Filters->From->dateTime().addMonths(1), window->Filters->To->dateTime());
    EXPECT_EQ(Column(window->Attacks(), attackSender), std::vector<std::string>{"203.0.113.200"});
}

// Port labels carry the service name and sender labels the sender name, with its escape character
// replaced; labels are not truncated.
TEST_F(HistoryWindowTest, ChartsNamePortsAndSendersAndAClickFilters) {
    window->Filters->Range->setCurrentIndex(3);  // All
    window->Tabs->setCurrentWidget(window->Charts);
    Settle();
    auto* portLabels =
        static_cast<QBarCategoryAxis*>(window->Charts->TopPorts()->axes(Qt::Vertical)[0]);
    EXPECT_TRUE(portLabels->categories().contains("23 telnet"))
        << portLabels->categories().join("|").toStdString();
    EXPECT_FALSE(portLabels->truncateLabels());
    auto* senderLabels =
        static_cast<QBarCategoryAxis*>(window->Charts->TopSenders()->axes(Qt::Vertical)[0]);
    EXPECT_TRUE(senderLabels->categories().contains("192.0.2.7 bad?[2Jname.example"))
        << senderLabels->categories().join("|").toStdString();

    // The bars count from the bottom, where the least attacked is.
    auto* ports = static_cast<QAbstractBarSeries*>(window->Charts->TopPorts()->series()[0]);
    // A bar's index is its category's index on the axis, so the click goes to the bar of port 23;
    // the click sets the port filter and switches to the attack table.
    const int bar = static_cast<int>(portLabels->categories().indexOf("23 telnet"));
    Q_EMIT ports->clicked(bar, ports->barSets()[0]);
    EXPECT_EQ(window->Filters->Port->text(), "23");
    EXPECT_EQ(window->Tabs->currentWidget(), window->AttackTable);
    EXPECT_EQ(Column(window->Attacks(), attackSender), (std::vector<std::string>{"192.0.2.7"}));
}

TEST_F(HistoryWindowTest, AClickOnAStretchOfTimeShowsItsAttacks) {
    window->Tabs->setCurrentWidget(window->Charts);
    Settle();
    auto* overTime = static_cast<QAbstractBarSeries*>(window->Charts->OverTime()->series()[0]);
    // The last hour with attacks holds the newest, ten minutes old.
    int newest = -1;
    for (int index = 0; index < overTime->barSets()[0]->count(); ++index) {
        for (const QBarSet* set : overTime->barSets()) {
            newest = set->at(index) > 0 ? index : newest;
        }
    }
    ASSERT_GE(newest, 0);
    Q_EMIT overTime->clicked(newest, overTime->barSets()[0]);
    EXPECT_EQ(window->Filters->Range->currentText(), "From-to");
    const std::vector<std::string> senders = Column(window->Attacks(), attackSender);
    ASSERT_FALSE(senders.empty()) << window->Filters->From->dateTime().toString().toStdString()
                                  << " to "
                                  << window->Filters->To->dateTime().toString().toStdString();
    EXPECT_EQ(senders.front(), "192.0.2.8");
    EXPECT_LE(senders.size(), 2u);
}

// With no history file the window says so, an export reports that the history could not be read,
// and no output file is created.
TEST(HistoryWindowWithoutFile, SaysSoInTheWindow) {
    TempDir dir;
    HistoryWindow window(dir.File("none.sqlite"), {});
    window.show();
    ASSERT_TRUE(PumpUntil([&window] { return !window.Busy(); }));
    EXPECT_THAT(window.Status->text().toStdString(), HasSubstr("There is no history in"));
    window.ExportTo(dir.File("out.csv"), HistoryFormat::Csv);
    ASSERT_TRUE(PumpUntil([&window] { return !window.Busy(); }));
    EXPECT_THAT(window.Status->text().toStdString(), HasSubstr("could not be read"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.csv")));
}

}  // namespace
