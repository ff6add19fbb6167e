#include "historyview/HistoryWindow.h"

#include "address/AddressRange.h"
#include "address/IpAddress.h"
#include "events/EventLogLine.h"
#include "history/HistoryError.h"
#include "history/HistoryReader.h"
#include "history/HistoryWorker.h"
#include "historyview/HistoryCharts.h"
#include "historyview/HistoryFilterBar.h"
#include "historyview/HistoryTableModel.h"
#include "net/Resolver.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlError>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>

namespace {

// An answer that takes longer than this shows the progress bar and Cancel.
constexpr int progressDelayMilliseconds = 300;
// How often Live looks for new attacks.
constexpr int liveMilliseconds = 2000;

using Column = HistoryTableModel::Column;
using Format = HistoryTableModel::Format;

// In the order HistoryReader selects them.
std::vector<Column> IncidentColumns() {
    return {{"", "id", Format::Hidden},
            {"First", "first_us", Format::Time},
            {"Last", "last_us", Format::Time},
            {"Sender", "address"},
            {"Attacks", "count"},
            {"Ports", "ports"},
            {"Kinds", "kinds"},
            {"Lock-down", "lockdown", Format::Flag},
            {"Name", "name"}};
}

std::vector<Column> AttackColumns() {
    return {{"", "id", Format::Hidden},
            {"Time", "time_us", Format::Time},
            {"Kind", "kind"},
            {"Probe", "probe_kind"},
            {"Sender", "address"},
            {"Name", "name"},
            {"From port", "sender_port"},
            {"Port", "port"},
            {"Protocol", "protocol"},
            {"Count", "count"},
            {"Reactions", "reactions"},
            {"Data", "data"},
            {"Incident", "incident", Format::Hidden},
            {"Sender proven", "sender_proven", Format::Flag}};
}

QTableView* NewTable(HistoryTableModel* model, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setModel(model);
    // Enabling sorting sorts by the header's indicator, which starts on the hidden id column: an
    // order no filter's index serves, so a sender's few rows would be looked for through the whole
    // table. The indicator starts where the model's own order is.
    table->horizontalHeader()->setSortIndicator(model->SortColumn(), model->SortOrder());
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // A sender's data may be 4,096 characters: columns fit their texts up to a width, and to the
    // rows on screen only, as measuring every fetched row's texts costs more than the query.
    table->horizontalHeader()->setMaximumSectionSize(360);
    table->horizontalHeader()->setResizeContentsPrecision(0);
    return table;
}

// A row's shown columns as "title: text", joined by the separator.
QString RowText(const HistoryTableModel& model, int row, const QString& separator) {
    QStringList fields;
    for (std::size_t column = 0; column < model.Columns().size(); ++column) {
        const HistoryTableModel::Column& info = model.Columns()[column];
        if (info.format != Format::Hidden) {
            fields << info.title + ": " +
                          model.data(model.index(row, static_cast<int>(column)), Qt::DisplayRole)
                              .toString();
        }
    }
    return fields.join(separator);
}

// The header forgets its hidden sections whenever the model gets a new query.
void ArrangeColumns(QTableView* table) {
    const auto* model = static_cast<const HistoryTableModel*>(table->model());
    for (std::size_t column = 0; column < model->Columns().size(); ++column) {
        table->setColumnHidden(static_cast<int>(column),
                               model->Columns()[column].format == Format::Hidden);
    }
    table->resizeColumnsToContents();
}

}  // namespace

HistoryWindow::HistoryWindow(std::string path, IgnoreFunction ignore, QWidget* parent)
    : QDialog(parent), path(std::move(path)), ignore(std::move(ignore)) {
    setWindowTitle("History");
    setSizeGripEnabled(true);
    resize(1000, 640);
    reading = std::make_unique<HistoryWorker>(this, this->path);
    exporter = std::make_unique<HistoryWorker>(this, this->path);
    incidentModel =
        new HistoryTableModel(IncidentColumns(), &HistoryReader::IncidentsSql, incidentLast,
                              *reading, HistoryWorker::incidentRows, this);
    attackModel = new HistoryTableModel(AttackColumns(), &HistoryReader::AttacksSql, attackTime,
                                        *reading, HistoryWorker::attackRows, this);

    Filters = new HistoryFilterBar(this);
    auto* refresh = new QPushButton("&Refresh", this);
    auto* exportButton = new QPushButton("&Export...", this);
    auto* top = new QHBoxLayout;
    Live = new QCheckBox("&Live", this);
    Live->setChecked(true);
    Live->setToolTip("Show new attacks as they come; untick to pause");
    top->addWidget(Filters, 1);
    top->addWidget(Live);
    top->addWidget(refresh);
    top->addWidget(exportButton);

    Tabs = new QTabWidget(this);
    IncidentTable = NewTable(incidentModel, Tabs);
    // The name comes last from the database and shows beside the address.
    IncidentTable->horizontalHeader()->moveSection(incidentName, incidentAddress + 1);
    AttackTable = NewTable(attackModel, Tabs);
    Charts = new HistoryCharts(Tabs);
    Tabs->addTab(IncidentTable, "&Incidents");
    Tabs->addTab(AttackTable, "&Attacks");
    Tabs->addTab(Charts, "&Charts");
    Details = new QPlainTextEdit(this);
    Details->setReadOnly(true);
    Details->setMaximumBlockCount(200);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Tabs);
    split->addWidget(Details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // Most of an attack's fields and the answers of the row's commands show without scrolling.
    Details->setMinimumHeight(Details->fontMetrics().lineSpacing() * 8);
    Counts = new QLabel(this);
    Status = new QLabel(this);
    Status->setTextFormat(Qt::PlainText);
    Progress = new QProgressBar(this);
    Progress->setMaximumWidth(240);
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

    connect(progressDelay, &QTimer::timeout, this, &HistoryWindow::OnProgressDelay);
    liveTimer = new QTimer(this);
    liveTimer->setInterval(liveMilliseconds);
    connect(liveTimer, &QTimer::timeout, this, &HistoryWindow::FollowNewAttacks);
    liveTimer->start();
    connect(CancelButton, &QPushButton::clicked, this, &HistoryWindow::Cancel);
    for (HistoryTableModel* model : {incidentModel, attackModel}) {
        model->OnProblem([this](const QString& problem) {
            Status->setText(problem);
            ShowProgress();
        });
        model->OnReplaced([this, model] {
            ArrangeColumns(model == incidentModel ? IncidentTable : AttackTable);
            ShowProgress();
        });
    }
    connect(Filters, &HistoryFilterBar::Changed, this, &HistoryWindow::Refresh);
    // A click on a chart's bar shows its attacks.
    connect(Charts, &HistoryCharts::PortChosen, this, [this](std::uint16_t port) {
        Filters->Port->setText(QString::number(port));
        Tabs->setCurrentWidget(AttackTable);
        Refresh();
    });
    connect(Charts, &HistoryCharts::SenderChosen, this, [this](const QString& address) {
        Filters->Sender->setText(address);
        Tabs->setCurrentWidget(AttackTable);
        Refresh();
    });
    connect(Charts, &HistoryCharts::StretchChosen, this,
            [this](std::int64_t start, std::int64_t length) {
                Filters->ChooseStretch(start, length);
                Tabs->setCurrentWidget(AttackTable);
                Refresh();
            });
    connect(refresh, &QPushButton::clicked, this, &HistoryWindow::Refresh);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::AskForExport);
    connect(Tabs, &QTabWidget::currentChanged, this, [this] {
        if (Tabs->currentWidget() == Charts && !chartsCurrent) {
            ShowCharts();
        }
    });
    for (QTableView* table : {IncidentTable, AttackTable}) {
        connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, table](const QModelIndex& current) { ShowDetails(table, current.row()); });
        connect(table, &QTableView::customContextMenuRequested, this,
                [this, table](const QPoint& where) {
                    const int row = table->indexAt(where).row();
                    if (row >= 0) {
                        QMenu* menu = ContextMenuFor(row);
                        menu->exec(table->viewport()->mapToGlobal(where));
                        menu->deleteLater();
                    }
                });
    }
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Refresh();
}

void HistoryWindow::Refresh() {
    shownAt = NowMicroseconds();
    shownFilter = Filters->Filter(shownAt);
    // Tables, counts and charts read at different moments: all end at this one.
    if (!shownFilter.toMicroseconds) {
        shownFilter.toMicroseconds = shownAt;
    }
    shownClock = Filters->Clock();
    incidentModel->SetClock(shownClock);
    attackModel->SetClock(shownClock);
    Status->setText(QString::fromStdString("History in \"" + path + "\""));
    incidentModel->Select(IncidentCondition(shownFilter));
    attackModel->Select(AttackCondition(shownFilter));
    AskForCounts();
    chartsCurrent = false;
    if (Tabs->currentWidget() == Charts) {
        ShowCharts();
    }
    ShowProgress();
}

void HistoryWindow::FollowNewAttacks() {
    const QTableView* table = CurrentTable();
    if (!Live->isChecked() || Busy() || !isVisible() || !Filters->EndsNow() ||
        (Tabs->currentWidget() != Charts && table->verticalScrollBar()->value() > 0)) {
        return;
    }
    reading->Submit(HistoryWorker::newAttacks,
                    [this](HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
                        std::int64_t newest = -1;
                        try {
                            newest = reader.IsOpen() ? reader.NewestId() : -1;
                        } catch (const HistoryError&) {
                            // The next look, or the next refresh, says what is wrong.
                        }
                        if (ticket.Wanted() && newest >= 0) {
                            reading->Post([this, newest] {
                                if (newestShown >= 0 && newest != newestShown && !Busy()) {
                                    Refresh();
                                }
                                newestShown = newest;
                            });
                        }
                    });
}

void HistoryWindow::AskForCounts() {
    countsWaiting = true;
    reading->Submit(
        HistoryWorker::counts,
        [this, filter = shownFilter](HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
            HistoryReader::Totals totals;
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
                    newestShown = newest;
                    Counts->setText(counted ? QString("%L1 incidents, %L2 attacks")
                                                  .arg(totals.incidents)
                                                  .arg(totals.attacks)
                                            : QString());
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
                            figures = HistoryCharts::Read(reader, filter, now, clock);
                        } catch (const HistoryError& error) {
                            problem = QString("The charts could not be drawn: ") + error.what();
                        }
                        if (ticket.Wanted()) {
                            reading->Post([this, figures = std::move(figures), problem, clock] {
                                chartsWaiting = false;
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
    return incidentModel->Waiting() || attackModel->Waiting() || countsWaiting || chartsWaiting ||
           exporting;
}

void HistoryWindow::ShowProgress() {
    if (!Busy()) {
        progressDelay->stop();
        Progress->hide();
        CancelButton->hide();
    } else if (Progress->isHidden() && !progressDelay->isActive()) {
        progressDelay->start();
    }
}

void HistoryWindow::OnProgressDelay() {
    if (Busy()) {
        if (!exporting) {
            Progress->setRange(0, 0);  // turning, for answers of unknown length
        }
        Progress->show();
        CancelButton->show();
    }
}

void HistoryWindow::Cancel() {
    for (const auto lane : {HistoryWorker::incidentRows, HistoryWorker::attackRows,
                            HistoryWorker::counts, HistoryWorker::charts}) {
        reading->Cancel(lane);
    }
    incidentModel->Abandon();
    attackModel->Abandon();
    if (countsWaiting || chartsWaiting) {
        chartsCurrent = false;
    }
    countsWaiting = false;
    chartsWaiting = false;
    if (exporting) {
        // The export's thread removes what it wrote so far.
        exporter->Cancel(HistoryWorker::exports);
        exporting = false;
        Status->setText(
            QString::fromStdString("The export to \"" + exportFile + "\" was cancelled."));
    } else {
        Status->setText("Stopped; what is shown may be incomplete.");
    }
    ShowProgress();
}

QTableView* HistoryWindow::CurrentTable() const {
    return Tabs->currentWidget() == IncidentTable ? IncidentTable : AttackTable;
}

void HistoryWindow::ShowDetails(QTableView* table, int row) {
    auto* model = static_cast<HistoryTableModel*>(table->model());
    if (row < 0) {
        // New rows replaced the table: what was chosen stays in view until another is.
        return;
    }
    Details->setPlainText(RowText(*model, row, "\n") + "\n");
}

QMenu* HistoryWindow::ContextMenuFor(int row) {
    QTableView* table = CurrentTable();
    auto* model = static_cast<HistoryTableModel*>(table->model());
    const int addressColumn = table == IncidentTable ? static_cast<int>(incidentAddress)
                                                     : static_cast<int>(attackAddress);
    const std::string address = model->Value(row, addressColumn).toString().toStdString();
    auto* menu = new QMenu(this);
    menu->addAction("&Show this sender's attacks", this, [this, address] {
        Filters->Sender->setText(QString::fromStdString(address));
        Tabs->setCurrentWidget(AttackTable);
        Refresh();
    });
    menu->addAction("&Copy address", this, [address] {
        QApplication::clipboard()->setText(QString::fromStdString(address));
    });
    menu->addAction("Copy &row", this, [model, row] {
        QApplication::clipboard()->setText(RowText(*model, row, "\t"));
    });
    const QString quoted = "\"" + QString::fromStdString(address) + "\"";
    menu->addAction("&Ignore " + quoted, this,
                    [this, address, quoted] { Ignore(address, quoted); });
    // The ignore list takes address ranges, so a sender's /24 (/64) is one entry.
    const std::optional<zembrik::IpAddress> sender = zembrik::IpAddress::Parse(address);
    const std::string network =
        sender
            ? zembrik::AddressRange::Around(*sender, sender->Family() == AF_INET ? 24 : 64).Text()
            : std::string();
    const QString networkText = QString::fromStdString(network);
    QAction* ignoreNetwork =
        menu->addAction("Ignore its &network " + networkText, this,
                        [this, network, networkText] { Ignore(network, networkText); });
    ignoreNetwork->setEnabled(!network.empty());
    menu->addAction("&Look the name up again", this, [this, address] { LookUpAgain(address); });
    // What this window put on the ignore list for this sender can be taken off again.
    for (const std::string& entry : ignoredHere) {
        if (unignore && (entry == address || entry == network)) {
            menu->addAction("&Stop ignoring \"" + QString::fromStdString(entry) + "\"", this,
                            [this, entry] { StopIgnoring(entry); });
        }
    }
    return menu;
}

void HistoryWindow::Say(const QString& text) {
    Details->appendPlainText(text);
    // The answer to a command shows, however long the details above it.
    Details->moveCursor(QTextCursor::End);
    Details->ensureCursorVisible();
}

void HistoryWindow::Ignore(const std::string& entry, const QString& what) {
    if (entry.empty()) {
        return;
    }
    const bool added = ignore && ignore(entry);
    if (added) {
        ignoredHere.push_back(entry);
    }
    Say(what + (added ? " is on the ignore list now."
                      : " could not be added: the ignore list is full or "
                        "holds it already."));
}

void HistoryWindow::StopIgnoring(const std::string& entry) {
    const bool removed = unignore && unignore(entry);
    if (removed) {
        ignoredHere.erase(std::remove(ignoredHere.begin(), ignoredHere.end(), entry),
                          ignoredHere.end());
    }
    Say(QString::fromStdString("\"" + entry + "\"") +
        (removed ? " is off the ignore list again." : " is no longer on the ignore list."));
}

void HistoryWindow::LookUpAgain(const std::string& address) {
    const std::optional<zembrik::IpAddress> parsed = zembrik::IpAddress::Parse(address);
    if (!parsed) {
        return;
    }
    Say("Looking up " + QString::fromStdString(address) + "...");
    // A look-up may take seconds: it runs on a worker, and its answer is dropped when the window
    // is gone by then.
    QPointer<HistoryWindow> window(this);
    QThreadPool::globalInstance()->start([window, address, ip = *parsed] {
        std::string name;
        bool confirmed = false;
        const int error = ConfirmedHostNameOf(*CurrentResolver(), ip, name, confirmed);
        // The sender chooses its reverse name: one that does not lead back to the address is
        // shown as such.
        const std::string shown =
            error != 0 ? std::string()
                       : EscapeLogText(name, 255) + (confirmed ? "" : " (not confirmed)");
        QMetaObject::invokeMethod(
            QApplication::instance(),
            [window, address, shown] {
                if (window) {
                    window->Say(QString::fromStdString(
                        address + (shown.empty() ? " has no name." : " is " + shown + ".")));
                }
            },
            Qt::QueuedConnection);
    });
}

void HistoryWindow::ExportTo(const std::string& file, HistoryFormat format) {
    exporting = true;
    exportFile = file;
    Progress->setRange(0, 0);
    Status->setText(QString::fromStdString("Exporting to \"" + file + "\"..."));
    exporter->Submit(
        HistoryWorker::exports, [this, file, format, filter = shownFilter, clock = shownClock](
                                    HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
            const auto tell = [this, &ticket](std::function<void()> work) {
                if (ticket.Wanted()) {
                    exporter->Post(std::move(work));
                }
            };
            std::string outcome;
            bool written = false;
            try {
                if (!reader.IsOpen()) {
                    throw HistoryError(reader.Problem());
                }
                const std::int64_t total = reader.Count(filter).rows;
                tell([this, total] {
                    Progress->setRange(0, static_cast<int>(std::min<std::int64_t>(total, INT_MAX)));
                });
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                if (!out) {
                    throw std::ios_base::failure("\"" + file + "\" could not be written.");
                }
                QSqlQuery attacks = reader.Attacks(filter);
                const std::int64_t rows =
                    WriteAttacks(attacks, format, out, clock, [&](std::int64_t done) {
                        tell([this, done] {
                            Progress->setValue(
                                static_cast<int>(std::min<std::int64_t>(done, INT_MAX)));
                        });
                    });
                out.close();
                if (!out) {
                    throw std::ios_base::failure("\"" + file + "\" could not be written.");
                }
                written = true;
                outcome = std::to_string(rows) + " attacks exported to \"" + file + "\".";
            } catch (const HistoryError& error) {
                outcome = std::string("The history could not be read: ") + error.what();
            } catch (const std::ios_base::failure& error) {
                outcome = error.what();
            }
            if (!written) {
                std::remove(file.c_str());
            }
            tell([this, outcome] {
                exporting = false;
                Status->setText(QString::fromStdString(outcome));
                ShowProgress();
            });
        });
    ShowProgress();
}

void HistoryWindow::AskForExport() {
    QString chosenFilter;
    const QString file = QFileDialog::getSaveFileName(this, "Export attacks", "attacks.csv",
                                                      "CSV (*.csv);;JSON (*.json)", &chosenFilter);
    if (!file.isEmpty()) {
        ExportTo(file.toStdString(),
                 file.endsWith(".json", Qt::CaseInsensitive) || chosenFilter.startsWith("JSON")
                     ? HistoryFormat::Json
                     : HistoryFormat::Csv);
    }
}
