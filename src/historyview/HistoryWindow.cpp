#include "historyview/HistoryWindow.h"

#include "address/IpAddress.h"
#include "history/AddressRange.h"
#include "history/HistoryError.h"
#include "history/HistoryReader.h"
#include "historyview/HistoryCharts.h"
#include "historyview/HistoryFilterBar.h"
#include "historyview/HistoryTableModel.h"
#include "net/Resolver.h"
#include "events/EventLogLine.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QSqlError>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include <fstream>

namespace {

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
            {"Lock-down", "lockdown", Format::Flag}};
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
    incidentModel =
        new HistoryTableModel(IncidentColumns(), &HistoryReader::IncidentsSql, incidentLast, this);
    attackModel =
        new HistoryTableModel(AttackColumns(), &HistoryReader::AttacksSql, attackTime, this);

    Filters = new HistoryFilterBar(this);
    auto* refresh = new QPushButton("&Refresh", this);
    auto* exportButton = new QPushButton("&Export...", this);
    auto* top = new QHBoxLayout;
    top->addWidget(Filters, 1);
    top->addWidget(refresh);
    top->addWidget(exportButton);

    Tabs = new QTabWidget(this);
    IncidentTable = NewTable(incidentModel, Tabs);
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
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    Status = new QLabel(this);
    Status->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(Status);

    connect(Filters, &HistoryFilterBar::Changed, this, &HistoryWindow::Refresh);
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

HistoryWindow::~HistoryWindow() {
    // The models' queries go before the connection they run on.
    incidentModel->Release();
    attackModel->Release();
}

void HistoryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Refresh();
}

void HistoryWindow::Refresh() {
    incidentModel->Release();
    attackModel->Release();
    reader = std::make_unique<HistoryReader>(path);
    if (!reader->IsOpen()) {
        Status->setText(QString::fromStdString(reader->Problem()));
        return;
    }
    shownAt = NowMicroseconds();
    shownFilter = Filters->Filter(shownAt);
    incidentModel->Select(reader->Database(), IncidentCondition(shownFilter));
    attackModel->Select(reader->Database(), AttackCondition(shownFilter));
    ArrangeColumns(IncidentTable);
    ArrangeColumns(AttackTable);
    chartsCurrent = false;
    if (Tabs->currentWidget() == Charts) {
        ShowCharts();
    }
    const QString problem = attackModel->lastError().isValid()
                                ? attackModel->lastError().databaseText()
                                : incidentModel->lastError().databaseText();
    Status->setText(problem.isEmpty() ? QString::fromStdString("History in \"" + path + "\"")
                                      : "The history could not be read: " + problem);
}

void HistoryWindow::ShowCharts() {
    if (!reader || !reader->IsOpen()) {
        return;
    }
    try {
        Charts->Show(*reader, shownFilter, shownAt);
        chartsCurrent = true;
    } catch (const HistoryError& error) {
        Status->setText(QString("The charts could not be drawn: ") + error.what());
    }
}

QTableView* HistoryWindow::CurrentTable() const {
    return Tabs->currentWidget() == IncidentTable ? IncidentTable : AttackTable;
}

void HistoryWindow::ShowDetails(QTableView* table, int row) {
    auto* model = static_cast<HistoryTableModel*>(table->model());
    if (row < 0) {
        Details->clear();
        return;
    }
    QString text;
    for (std::size_t column = 0; column < model->Columns().size(); ++column) {
        const HistoryTableModel::Column& info = model->Columns()[column];
        if (info.format == Format::Hidden) {
            continue;
        }
        text +=
            info.title + ": " +
            model->data(model->index(row, static_cast<int>(column)), Qt::DisplayRole).toString() +
            "\n";
    }
    Details->setPlainText(text);
}

QMenu* HistoryWindow::ContextMenuFor(int row) {
    QTableView* table = CurrentTable();
    auto* model = static_cast<HistoryTableModel*>(table->model());
    const int addressColumn = table == IncidentTable ? static_cast<int>(incidentAddress)
                                                     : static_cast<int>(attackAddress);
    const std::string address = model->record(row).value(addressColumn).toString().toStdString();
    auto* menu = new QMenu(this);
    menu->addAction("&Copy address", this, [address] {
        QApplication::clipboard()->setText(QString::fromStdString(address));
    });
    const QString quoted = "\"" + QString::fromStdString(address) + "\"";
    menu->addAction("&Ignore " + quoted, this,
                    [this, address, quoted] { Ignore(address, quoted); });
    // The ignore list takes address ranges, so a sender's /24 (/64) is one entry.
    const QByteArray bytes = AddressBytes(address);
    const std::string network = bytes.isEmpty() ? std::string() : NetworkText(bytes, 64, 24);
    const QString networkText = QString::fromStdString(network);
    QAction* ignoreNetwork =
        menu->addAction("Ignore its &network " + networkText, this,
                        [this, network, networkText] { Ignore(network, networkText); });
    ignoreNetwork->setEnabled(!network.empty());
    menu->addAction("&Look the name up again", this, [this, address] { LookUpAgain(address); });
    return menu;
}

void HistoryWindow::Ignore(const std::string& entry, const QString& what) {
    if (entry.empty()) {
        return;
    }
    const bool added = ignore && ignore(entry);
    Details->appendPlainText(what + (added ? " is on the ignore list now."
                                           : " could not be added: the ignore list is full or "
                                             "holds it already."));
}

void HistoryWindow::LookUpAgain(const std::string& address) {
    const std::optional<zembrik::IpAddress> parsed = zembrik::IpAddress::Parse(address);
    if (!parsed) {
        return;
    }
    Details->appendPlainText("Looking up " + QString::fromStdString(address) + "...");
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
                    window->Details->appendPlainText(QString::fromStdString(
                        address + (shown.empty() ? " has no name." : " is " + shown + ".")));
                }
            },
            Qt::QueuedConnection);
    });
}

bool HistoryWindow::ExportTo(const std::string& file, HistoryFormat format) {
    if (!reader || !reader->IsOpen()) {
        Status->setText("There is no history to export.");
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::int64_t rows = 0;
    try {
        QSqlQuery attacks = reader->Attacks(shownFilter);
        rows = out ? WriteAttacks(attacks, format, out) : 0;
    } catch (const HistoryError& error) {
        Status->setText(QString("The history could not be read: ") + error.what());
        return false;
    }
    out.close();
    if (!out) {
        Status->setText(QString::fromStdString("\"" + file + "\" could not be written."));
        return false;
    }
    Status->setText(
        QString::fromStdString(std::to_string(rows) + " attacks exported to \"" + file + "\"."));
    return true;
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
