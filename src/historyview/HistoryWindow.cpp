/*
 * Builds the history dialog and keeps its parts in step on one HistoryWorker, whose lanes serve
 * the two tables, the counts, the charts and the details pane. Refresh takes one snapshot of the
 * moment, the filter and the clock and asks every part again; row actions, chart clicks, filter
 * changes and live refreshes all go back through Refresh. Each part tracks whether an answer is
 * awaited, and Busy joins them, so ShowProgress can reveal the progress bar and Cancel only once
 * an answer has taken 300 ms. Cancel stops every lane and drops what is awaited, keeping what is
 * shown.
 */
#include "historyview/HistoryWindow.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"
#include "history/HistoryWorker.h"
#include "historyview/HistoryCharts.h"
#include "historyview/HistoryExporter.h"
#include "historyview/HistoryFilterBar.h"
#include "historyview/HistoryLiveRefresh.h"
#include "historyview/HistoryTableModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// An answer that takes longer than this shows the progress bar and Cancel.
constexpr int progressDelayMilliseconds = 300;

// QProgressBar takes int, so larger totals are held at INT_MAX; 3,000,000,000 shows as
// 2,147,483,647.
int Bounded(std::int64_t value) {
    return static_cast<int>(std::min<std::int64_t>(value, INT_MAX));
}

}  // namespace

HistoryWindow::HistoryWindow(std::string path, IgnoreFunction ignore, QWidget* parent)
    : QDialog(parent), path(std::move(path)) {
    setWindowTitle("History");
    setSizeGripEnabled(true);
    resize(1000, 640);
    // this->path is used because the parameter was moved from; the worker is made before the
    // models and details, which keep a reference to it.
    reading = std::make_unique<HistoryWorker>(this, this->path);
    exporter = new HistoryExporter(this->path, this);
    // Each table gets its own lane of the worker.
    incidentModel = HistoryTableModel::ForIncidents(*reading, HistoryWorker::incidentRows, this);
    attackModel = HistoryTableModel::ForAttacks(*reading, HistoryWorker::attackRows, this);

    Filters = new HistoryFilterBar(this);
    auto* refresh = new QPushButton("&Refresh", this);
    auto* exportButton = new QPushButton("&Export...", this);
    auto* top = new QHBoxLayout;
    Live = new QCheckBox("&Live", this);
    // Live starts ticked, so new attacks are followed until it is unticked.
    Live->setChecked(true);
    Live->setToolTip("Show new attacks as they come; untick to pause");
    top->addWidget(Filters, 1);
    top->addWidget(Live);
    top->addWidget(refresh);
    top->addWidget(exportButton);

    Tabs = new QTabWidget(this);
    IncidentTable = new HistoryTable(incidentModel, Tabs);
    // The name comes last from the database and shows beside the address.
    IncidentTable->horizontalHeader()->moveSection(incidentName, incidentAddress + 1);
    AttackTable = new HistoryTable(attackModel, Tabs);
    Charts = new HistoryCharts(Tabs);
    Tabs->addTab(IncidentTable, "&Incidents");
    Tabs->addTab(AttackTable, "&Attacks");
    Tabs->addTab(Charts, "&Charts");
    Details = new HistoryDetails(*reading, this);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Tabs);
    split->addWidget(Details);
    // The tables get three parts of the height, the details two.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    Counts = new QLabel(this);
    Status = new QLabel(this);
    // Paths and error texts are shown as plain text, never as markup.
    Status->setTextFormat(Qt::PlainText);
    Progress = new QProgressBar(this);
    Progress->setMaximumWidth(240);
    // Progress and Cancel stay hidden until an answer has taken longer than the delay.
    Progress->hide();
    CancelButton = new QPushButton("&Cancel", this);
    CancelButton->hide();
    progressDelay = new QTimer(this);
    progressDelay->setSingleShot(true);
    progressDelay->setInterval(progressDelayMilliseconds);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Counts);
    bottom->addWidget(Status, 1);
    bottom->addWidget(Progress);
    bottom->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);

    // Made after Details, which it keeps a reference to for its answers.
    rowActions = new HistoryRowActions(
        std::move(ignore), [this](const std::string& address) { ShowSendersAttacks(address); },
        *Details, this);
    // Live refreshes happen only when MayFollow allows, and each goes through Refresh.
    live = new HistoryLiveRefresh(
        *reading, [this] { return MayFollow(); }, [this] { Refresh(); }, this);
    // An export gives the bar a real range and value; other answers leave it turning.
    exporter->OnTotal([this](std::int64_t total) { Progress->setRange(0, Bounded(total)); });
    exporter->OnDone([this](std::int64_t done) { Progress->setValue(Bounded(done)); });
    exporter->OnEnded([this](const QString& sentence) {
        Status->setText(sentence);
        ShowProgress();
    });

    connect(progressDelay, &QTimer::timeout, this, &HistoryWindow::OnProgressDelay);
    connect(CancelButton, &QPushButton::clicked, this, &HistoryWindow::Cancel);
    for (HistoryTable* table : {IncidentTable, AttackTable}) {
        table->Model()->OnProblem([this](const QString& problem) {
            Status->setText(problem);
            ShowProgress();
        });
        // The header forgets hidden columns and widths on a new query, so both are set again
        // whenever a first page replaces the rows.
        table->Model()->OnReplaced([this, table] {
            table->ArrangeColumns();
            ShowProgress();
        });
    }
    // Any change in the filter bar asks everything again.
    connect(Filters, &HistoryFilterBar::Changed, this, &HistoryWindow::Refresh);
    // A click on a chart's bar shows its attacks.
    connect(Charts, &HistoryCharts::PortChosen, this, [this](std::uint16_t port) {
        Filters->Port->setText(QString::number(port));
        Tabs->setCurrentWidget(AttackTable);
        Refresh();
    });
    connect(Charts, &HistoryCharts::SenderChosen, this,
            [this](const QString& address) { ShowSendersAttacks(address.toStdString()); });
    connect(Charts, &HistoryCharts::StretchChosen, this,
            [this](std::int64_t start, std::int64_t length) {
                Filters->ChooseStretch(start, length);
                Tabs->setCurrentWidget(AttackTable);
                Refresh();
            });
    connect(refresh, &QPushButton::clicked, this, &HistoryWindow::Refresh);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        if (const auto target = HistoryExporter::AskForTarget(this)) {
            ExportTo(target->file, target->format);
        }
    });
    connect(Tabs, &QTabWidget::currentChanged, this, [this] {
        // The charts have no row to detail: they take the whole height.
        Details->setVisible(Tabs->currentWidget() != Charts);
        // Charts are read only when their tab is shown and they are stale.
        if (Tabs->currentWidget() == Charts && !chartsCurrent) {
            ShowCharts();
        }
    });
    for (HistoryTable* table : {IncidentTable, AttackTable}) {
        connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, table](const QModelIndex& current) {
                    // Incident rows are detailed by their own id column, attack rows by the
                    // incident they belong to.
                    Details->ShowRow(*table->Model(), current.row(),
                                     table == IncidentTable ? static_cast<int>(incidentId)
                                                            : static_cast<int>(attackIncident));
                });
        connect(table, &QTableView::customContextMenuRequested, this,
                [this, table](const QPoint& where) {
                    // A click below the rows gives row -1 and no menu.
                    const int row = table->indexAt(where).row();
                    if (row >= 0) {
                        QMenu* menu = ContextMenuFor(row);
                        // exec waits until the menu closes; the menu is deleted only afterwards,
                        // once a chosen action has run.
                        menu->exec(table->viewport()->mapToGlobal(where));
                        menu->deleteLater();
                    }
                });
    }
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::OnUnignore(IgnoreFunction remove) {
    rowActions->OnUnignore(std::move(remove));
}

void HistoryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each time the window is shown it reads afresh.
    Refresh();
}

void HistoryWindow::Refresh() {
    shownAt = NowMicroseconds();
    // Filter, moment and clock are kept as a snapshot; charts and exports later read these copies,
    // not the bar.
    shownFilter = Filters->Filter(shownAt);
    // Tables, counts and charts read at different moments: all end at this one.
    if (!shownFilter.toMicroseconds) {
        shownFilter.toMicroseconds = shownAt;
    }
    shownClock = Filters->Clock();
    // Clocks are set before the new questions go out, so incoming rows are written in the new
    // zone.
    incidentModel->SetClock(shownClock);
    attackModel->SetClock(shownClock);
    Details->SetClock(shownClock);
    Status->setText(QString::fromStdString("History in \"" + path + "\""));
    incidentModel->Select(IncidentCondition(shownFilter));
    attackModel->Select(AttackCondition(shownFilter));
    AskForCounts();
    // Charts become stale and are read now only if their tab is shown.
    chartsCurrent = false;
    if (Tabs->currentWidget() == Charts) {
        ShowCharts();
    }
    // Something is now awaited, so the progress delay starts.
    ShowProgress();
}

void HistoryWindow::ShowSendersAttacks(const std::string& address) {
    // The sender goes into the filter bar, so Refresh narrows every reader to it.
    Filters->Sender->setText(QString::fromStdString(address));
    Tabs->setCurrentWidget(AttackTable);
    Refresh();
}

bool HistoryWindow::MayFollow() const {
    // Following needs Live ticked, nothing awaited, the window visible, a filter that ends now,
    // and either the charts tab or the current table scrolled to its top.
    return Live->isChecked() && !Busy() && isVisible() && Filters->EndsNow() &&
           (Tabs->currentWidget() == Charts || CurrentTable()->verticalScrollBar()->value() == 0);
}

void HistoryWindow::AskForCounts() {
    countsWaiting = true;
    reading->Submit(
        HistoryWorker::counts,
        [this, filter = shownFilter](HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
            HistoryReader::Totals totals;
            // newest stays -1 and counted false when the reader is not open or fails; the counts
            // label is then cleared.
            std::int64_t newest = -1;
            bool counted = false;
            try {
                if (reader.IsOpen()) {
                    newest = reader.NewestId();
                    totals = reader.Count(filter);
                    counted = true;
                }
            } catch (const HistoryError&) {
                // The tables say what went wrong.
            }
            if (ticket.Wanted()) {
                reading->Post([this, totals, counted, newest] {
                    countsWaiting = false;
                    // The live refresh gets the newest id read with these counts, -1 when none was
                    // read.
                    live->Shown(newest);
                    Counts->setText(counted ? QString("%L1 incidents, %L2 attacks")
                                                  .arg(totals.incidents)
                                                  .arg(totals.attacks)
                                            : QString());
                    // The oldest time, when known, is passed to the filter bar.
                    if (totals.oldestMicroseconds) {
                        Filters->ShowOldest(*totals.oldestMicroseconds);
                    }
                    ShowProgress();
                });
            }
        });
}

void HistoryWindow::ShowCharts() {
    chartsCurrent = true;
    chartsWaiting = true;
    reading->Submit(HistoryWorker::charts,
                    [this, filter = shownFilter, now = shownAt, clock = shownClock](
                        HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
                        HistoryCharts::Figures figures;
                        QString problem;
                        try {
                            if (!reader.IsOpen()) {
                                return;
                            }
                            // Figures use the snapshot's filter, moment and clock, so they match
                            // the tables.
                            figures = HistoryChartFigures::Read(reader, filter, now, clock);
                        } catch (const HistoryError& error) {
                            problem = QString("The charts could not be drawn: ") + error.what();
                        }
                        if (ticket.Wanted()) {
                            reading->Post([this, figures = std::move(figures), problem, clock] {
                                chartsWaiting = false;
                                // On failure the charts shown before stay and the status line
                                // carries the reason.
                                if (problem.isEmpty()) {
                                    Charts->Show(figures, clock);
                                } else {
                                    Status->setText(problem);
                                }
                                ShowProgress();
                            });
                        }
                    });
}

bool HistoryWindow::Busy() const {
    // Any of the five kinds of awaited answer, or a running export, counts as busy.
    return incidentModel->Waiting() || attackModel->Waiting() || Details->Waiting() ||
           countsWaiting || chartsWaiting || exporter->Running();
}

bool HistoryWindow::Exporting() const {
    return exporter->Running();
}

void HistoryWindow::ShowProgress() {
    // When idle the delay stops and both stay hidden; when busy the delay starts once and is not
    // restarted while it runs, so an answer arriving after 120 ms finds nothing busy and the bar
    // never appears.
    if (!Busy()) {
        progressDelay->stop();
        Progress->hide();
        CancelButton->hide();
    } else if (Progress->isHidden() && !progressDelay->isActive()) {
        progressDelay->start();
    }
}

void HistoryWindow::OnProgressDelay() {
    // Checked again, as everything may have finished while the timer ran.
    if (Busy()) {
        if (!exporter->Running()) {
            Progress->setRange(0, 0);  // turning, for answers of unknown length
        }
        Progress->show();
        CancelButton->show();
    }
}

void HistoryWindow::Cancel() {
    // All six lanes, the two the details pane reads in among them.
    for (const auto lane : {HistoryWorker::incidentRows, HistoryWorker::attackRows,
                            HistoryWorker::counts, HistoryWorker::charts,
                            HistoryWorker::shownIncident, HistoryWorker::shownIncidentAttacks}) {
        reading->Cancel(lane);
    }
    // Rows shown so far stay; their pending pages are dropped.
    incidentModel->Abandon();
    attackModel->Abandon();
    Details->Abandon();
    // Charts cut short are read again the next time their tab is shown.
    if (countsWaiting || chartsWaiting) {
        chartsCurrent = false;
    }
    countsWaiting = false;
    chartsWaiting = false;
    if (exporter->Running()) {
        // Says that the export was cancelled.
        exporter->Cancel();
    } else {
        // Only when no export was running; the exporter reports its own cancellation.
        Status->setText("Stopped; what is shown may be incomplete.");
    }
    ShowProgress();
}

HistoryTable* HistoryWindow::CurrentTable() const {
    // On the charts tab this gives the attack table.
    return Tabs->currentWidget() == IncidentTable ? IncidentTable : AttackTable;
}

QMenu* HistoryWindow::ContextMenuFor(int row) {
    HistoryTable* table = CurrentTable();
    // The address sits in a different column in each table.
    return rowActions->MenuFor(*table->Model(), row,
                               table == IncidentTable ? static_cast<int>(incidentAddress)
                                                      : static_cast<int>(attackAddress));
}

void HistoryWindow::ExportTo(const std::string& file, HistoryFormat format) {
    // The bar turns until the exporter reports its total.
    Progress->setRange(0, 0);
    Status->setText(QString::fromStdString("Exporting to \"" + file + "\"..."));
    // The export uses the snapshot, so it writes what the tables were asked for.
    exporter->Start(file, format, shownFilter, shownClock);
    ShowProgress();
}
