// The "History" window: the attack history as incidents and attacks (tables that fetch rows as
// they are scrolled to and sort in the database), the filters above them, a details pane with the
// chosen row's whole incident, charts, and the export of the filtered attacks to CSV or JSON. A
// row's context menu (HistoryRowActions) shows the sender's attacks, copies, ignores and looks
// names up again.
//
// The window never reads on its own thread, which is the thread that takes the attacks: every
// query, sort, count and chart runs on a HistoryWorker with its own read-only connection, and an
// export on a second one (HistoryExporter), so the watch goes on while the history is read.
// Answers show when they come; a newer question supersedes an older one; while an answer takes
// more than a moment a progress bar and Cancel show. New attacks show as they are written
// (HistoryLiveRefresh, which Live pauses), and tables, counts and charts always show the same
// range, up to the moment of the last refresh.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryExport.h"
#include "history/HistoryFilter.h"
#include "historyview/HistoryDetails.h"
#include "historyview/HistoryRowActions.h"
#include "historyview/HistoryTable.h"

#include <QDialog>

#include <memory>
#include <string>

class HistoryCharts;
class HistoryExporter;
class HistoryFilterBar;
class HistoryLiveRefresh;
class HistoryTableModel;
class HistoryWorker;
class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QTabWidget;

class HistoryWindow : public QDialog {
    Q_OBJECT
  public:
    using IgnoreFunction = HistoryRowActions::IgnoreFunction;

    HistoryWindow(std::string path, IgnoreFunction ignore, QWidget* parent = nullptr);
    // Takes an entry off the ignore list; the window offers it for the entries it added.
    void OnUnignore(IgnoreFunction remove);
    ~HistoryWindow() override;

    // Asks for what the filters select; a file that cannot be read is said in the window.
    void Refresh();
    // Starts writing the attacks the filters select to path; how it went is said in the window.
    void ExportTo(const std::string& path, HistoryFormat format);
    // Whether an answer (rows, counts, charts, an export) is still awaited.
    bool Busy() const;
    bool Exporting() const;
    // Stops what is awaited: the rows shown so far stay, a partial export is removed.
    void Cancel();
    // The context menu's commands for a row of the current table, as the menu offers them.
    QMenu* ContextMenuFor(int row);

    // The parts, for tests.
    HistoryFilterBar* Filters;
    QTabWidget* Tabs;
    HistoryTable* IncidentTable;
    HistoryTable* AttackTable;
    HistoryCharts* Charts;
    HistoryDetails* Details;
    QCheckBox* Live;
    QLabel* Counts;
    QLabel* Status;
    QProgressBar* Progress;
    QPushButton* CancelButton;

    HistoryTableModel* Incidents() const { return incidentModel; }
    HistoryTableModel* Attacks() const { return attackModel; }
    // The filter the tables show, with the time it was taken at.
    const HistoryFilter& ShownFilter() const { return shownFilter; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    HistoryTable* CurrentTable() const;
    void ShowSendersAttacks(const std::string& address);
    void ShowCharts();
    void AskForCounts();
    void ShowProgress();
    void OnProgressDelay();
    // Whether Live may show new attacks now: it is on, nothing is awaited, the range ends now and
    // the table is scrolled to its top (so nobody reading further down is moved).
    bool MayFollow() const;

    const std::string path;
    // Its thread ends with the window's destructor, before its parts go.
    std::unique_ptr<HistoryWorker> reading;
    HistoryExporter* exporter;
    HistoryRowActions* rowActions;
    HistoryLiveRefresh* live;
    QTimer* progressDelay;
    bool chartsWaiting = false;
    bool countsWaiting = false;
    HistoryTableModel* incidentModel;
    HistoryTableModel* attackModel;
    HistoryFilter shownFilter;
    HistoryClock shownClock;
    std::int64_t shownAt = 0;
    bool chartsCurrent = false;
};
