/*
 * Builds the detail pane from labels, an attacks table and a fields box, and keeps it filled from
 * two table models that read through the worker: one holds the chosen row's incident and the other
 * holds that incident's attacks. ShowRow puts a row's fields in view and asks both models to
 * select the incident by its id. When the incident model's rows arrive, ShowIncident writes one
 * summary sentence from its only row. SetClock passes the clock to both models and rewrites the
 * summary, and Waiting and Abandon act on both models together.
 */
#include "historyview/HistoryDetails.h"

#include "history/HistoryReader.h"
#include "historyview/HistoryTable.h"
#include "historyview/HistoryTableModel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// How many answers of commands show, the newest last.
constexpr int answersShown = 3;

}  // namespace

// The two models read under the worker's shownIncident and shownIncidentAttacks keys, so this
// pane's reads are kept apart from the window's tables.
HistoryDetails::HistoryDetails(HistoryWorker& worker, QWidget* parent)
    : QWidget(parent),
      incidentRow(HistoryTableModel::ForIncidents(worker, HistoryWorker::shownIncident, this)),
      attacks(HistoryTableModel::ForAttacks(worker, HistoryWorker::shownIncidentAttacks, this)) {
    // The answers line stays hidden until the first Say.
    Answers = new QLabel(this);
    Answers->setTextFormat(Qt::PlainText);
    Answers->setWordWrap(true);
    Answers->hide();
    Incident = new QLabel(this);
    Incident->setTextFormat(Qt::PlainText);
    Incident->setWordWrap(true);
    IncidentAttacks = new HistoryTable(attacks, this);
    IncidentAttacks->setContextMenuPolicy(Qt::NoContextMenu);
    Fields = new QPlainTextEdit(this);
    Fields->setReadOnly(true);

    auto* incident = new QWidget(this);
    auto* incidentLayout = new QVBoxLayout(incident);
    incidentLayout->setContentsMargins(0, 0, 0, 0);
    incidentLayout->addWidget(Incident);
    incidentLayout->addWidget(IncidentAttacks, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(incident);
    split->addWidget(Fields);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Answers);
    layout->addWidget(split, 1);
    // An incident's first attacks and every field of an attack show without scrolling.
    setMinimumHeight(fontMetrics().lineSpacing() * 12);

    // Each time the incident model's rows are replaced, the summary is rebuilt from them, and a
    // reading problem is put in the summary's place.
    incidentRow->OnReplaced([this] { ShowIncident(); });
    incidentRow->OnProblem([this](const QString& problem) { Incident->setText(problem); });
    // Sender columns are hidden again after ArrangeColumns on every replacement, since the summary
    // line above already names the sender.
    attacks->OnReplaced([this] {
        IncidentAttacks->ArrangeColumns();
        // The incident's sender is said above its attacks.
        IncidentAttacks->setColumnHidden(attackAddress, true);
        IncidentAttacks->setColumnHidden(attackName, true);
    });
    // An attack of the incident chosen shows its fields beside it.
    connect(IncidentAttacks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // An invalid current index has row -1, and then the fields box keeps what it last
                // showed.
                if (current.row() >= 0) {
                    Fields->setPlainText(attacks->RowText(current.row(), "\n") + "\n");
                }
            });
}

void HistoryDetails::ShowRow(const HistoryTableModel& model, int row, int incidentColumn) {
    if (row < 0) {
        // New rows replaced the table: what was chosen stays in view until another is.
        return;
    }
    // Fields come one per line, and a newline follows the last one.
    Fields->setPlainText(model.RowText(row, "\n") + "\n");
    const QVariant incident = model.Value(row, incidentColumn);
    // A null incident id means the attack has none; the condition "0" matches no row, so the
    // attacks table empties instead of keeping another incident's attacks.
    if (incident.isNull()) {
        incidentRow->Abandon();
        Incident->setText("This attack belongs to no incident.");
        attacks->Select({"0", {}});
        return;
    }
    // This placeholder stays until the incident model's rows are replaced and ShowIncident runs.
    Incident->setText("Reading the incident...");
    incidentRow->Select({"id = ?", {incident}});
    attacks->Select({"incident = ?", {incident}});
}

void HistoryDetails::ShowIncident() {
    // No row means either a reading problem, which is shown as is, or an incident that has since
    // gone.
    if (incidentRow->rowCount() == 0) {
        Incident->setText(incidentRow->Problem().isEmpty() ? "The incident is no longer kept."
                                                           : incidentRow->Problem());
        return;
    }
    const auto text = [this](int column) {
        return incidentRow->data(incidentRow->index(0, column), Qt::DisplayRole).toString();
    };
    const QString name = text(incidentName);
    const QString ports = text(incidentPorts);
    // Worked example: a count of 1 gives "1 attack", and 5 gives "5 attacks"; ports "22,23" become
    // "ports 22, 23", while "22" becomes "port 22"; an empty name adds nothing after the address;
    // the zone text is taken from the last attack's time.
    Incident->setText(
        QString("Incident of %1%2: %3 from %4 to %5 (%6) on %7 (%8)%9")
            .arg(text(incidentAddress), name.isEmpty() ? QString() : " " + name,
                 incidentRow->Value(0, incidentCount).toLongLong() == 1
                     ? QString("1 attack")
                     : text(incidentCount) + " attacks",
                 text(incidentFirst), text(incidentLast),
                 QString::fromStdString(
                     clock.ZoneText(incidentRow->Value(0, incidentLast).toLongLong())),
                 (ports.contains(QChar(',')) ? "ports " : "port ") +
                     QString(ports).replace(",", ", "),
                 text(incidentKinds),
                 incidentRow->Value(0, incidentLockdown).toBool() ? ", with a lock-down"
                                                                  : QString()));
}

// Keeps only the newest answersShown (3) answers: a fourth Say drops the first one, and the rest
// show oldest first, one per line.
void HistoryDetails::Say(const QString& text) {
    said << text;
    while (said.size() > answersShown) {
        said.removeFirst();
    }
    Answers->setText(said.join('\n'));
    Answers->show();
}

// If no incident is shown, whatever message is in the summary is left as it is.
void HistoryDetails::SetClock(const HistoryClock& newClock) {
    clock = newClock;
    incidentRow->SetClock(clock);
    attacks->SetClock(clock);
    if (incidentRow->rowCount() > 0) {
        ShowIncident();
    }
}

// True while either model still awaits rows.
bool HistoryDetails::Waiting() const {
    return incidentRow->Waiting() || attacks->Waiting();
}

void HistoryDetails::Abandon() {
    incidentRow->Abandon();
    attacks->Abandon();
}
