// The "History" window: the attack history as incidents and attacks (tables that fetch rows as
// they are scrolled to and sort in the database), the filters above them, a details pane for the
// chosen row, charts, and the export of the filtered attacks to CSV or JSON. A row's context menu
// shows the sender's attacks, copies the sender's address or the row, adds the sender or its
// network to the ignore list through the function the main window gives (and takes what it
// added off again), and looks the sender's name up again.
//
// The window never reads on its own thread, which is the thread that takes the attacks: every
// query, sort, count and chart runs on a HistoryWorker with its own read-only connection, and an
// export on a second one, so the watch goes on while the history is read. Answers show when they
// come; a newer question supersedes an older one; while an answer takes more than a moment a
// progress bar and Cancel show. New attacks show as they are written (Live, which can be
// paused), and tables, counts and charts always show the same range, up to the moment of the
// last refresh.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryExport.h"
#include "history/HistoryFilter.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class HistoryCharts;
class HistoryFilterBar;
class HistoryTableModel;
class HistoryWorker;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTabWidget;
class QTableView;

class HistoryWindow : public QDialog {
    Q_OBJECT
  public:
    // Adds an entry (an address or a range) to the ignore list as a confirmed options dialog
    // would; false when the list has no room left or holds it already.
    using IgnoreFunction = std::function<bool(const std::string& entry)>;

    HistoryWindow(std::string path, IgnoreFunction ignore, QWidget* parent = nullptr);
    // Takes an entry off the ignore list; the window offers it for the entries it added.
    void OnUnignore(IgnoreFunction remove) { unignore = std::move(remove); }
    ~HistoryWindow() override;

    // Asks for what the filters select; a file that cannot be read is said in the window.
    void Refresh();
    // Starts writing the attacks the filters select to path; how it went is said in the window.
    void ExportTo(const std::string& path, HistoryFormat format);
    // Whether an answer (rows, counts, charts, an export) is still awaited.
    bool Busy() const;
    bool Exporting() const { return exporting; }
    // Stops what is awaited: the rows shown so far stay, a partial export is removed.
    void Cancel();
    // The context menu's commands for a row of the current table, as the menu offers them.
    QMenu* ContextMenuFor(int row);

    // The parts, for tests.
    HistoryFilterBar* Filters;
    QTabWidget* Tabs;
    QTableView* IncidentTable;
    QTableView* AttackTable;
    HistoryCharts* Charts;
    QPlainTextEdit* Details;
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
    QTableView* CurrentTable() const;
    void ShowDetails(QTableView* table, int row);
    void AskForExport();
    void ShowCharts();
    void AskForCounts();
    void ShowProgress();
    void OnProgressDelay();
    // Shows new attacks when the history has some, Live is on, the range ends now and the
    // table is scrolled to its top (so nobody reading further down is moved).
    void FollowNewAttacks();
    // Adds a line to the details pane and shows it.
    void Say(const QString& text);
    void Ignore(const std::string& entry, const QString& what);
    void StopIgnoring(const std::string& entry);
    void LookUpAgain(const std::string& address);

    const std::string path;
    IgnoreFunction ignore;
    IgnoreFunction unignore;
    // The entries this window added to the ignore list, in order.
    std::vector<std::string> ignoredHere;
    // Their threads end with the window's destructor, before its parts go.
    std::unique_ptr<HistoryWorker> reading;
    std::unique_ptr<HistoryWorker> exporter;
    QTimer* progressDelay;
    QTimer* liveTimer;
    std::int64_t newestShown = -1;
    bool chartsWaiting = false;
    bool countsWaiting = false;
    bool exporting = false;
    std::string exportFile;
    HistoryTableModel* incidentModel;
    HistoryTableModel* attackModel;
    HistoryFilter shownFilter;
    HistoryClock shownClock;
    std::int64_t shownAt = 0;
    bool chartsCurrent = false;
};
