// The "History" window: the attack history as incidents and attacks (tables that fetch rows as
// they are scrolled to and sort in the database), the filters above them, a details pane for the
// chosen row, charts, and the export of the filtered attacks to CSV or JSON. A row's context menu
// copies the sender's address, adds the sender or its network to the ignore list through the
// function the main window gives, and looks the sender's name up again. The window reads the
// file read-only; it never holds up the watch, which writes on its own thread.
#pragma once

#include "history/HistoryExport.h"
#include "history/HistoryFilter.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class HistoryCharts;
class HistoryFilterBar;
class HistoryReader;
class HistoryTableModel;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTableView;

class HistoryWindow : public QDialog {
    Q_OBJECT
  public:
    // Adds an entry (an address or a range) to the ignore list as a confirmed options dialog
    // would; false when the list has no room left or holds it already.
    using IgnoreFunction = std::function<bool(const std::string& entry)>;

    HistoryWindow(std::string path, IgnoreFunction ignore, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Opens the file afresh and shows what the filters select; a file that cannot be read is
    // said in the window.
    void Refresh();
    // Writes the attacks the filters select to path; false (and said in the window) on failure.
    bool ExportTo(const std::string& path, HistoryFormat format);
    // The context menu's commands for a row of the current table, as the menu offers them.
    QMenu* ContextMenuFor(int row);

    // The parts, for tests.
    HistoryFilterBar* Filters;
    QTabWidget* Tabs;
    QTableView* IncidentTable;
    QTableView* AttackTable;
    HistoryCharts* Charts;
    QPlainTextEdit* Details;
    QLabel* Status;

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
    void Ignore(const std::string& entry, const QString& what);
    void LookUpAgain(const std::string& address);

    const std::string path;
    IgnoreFunction ignore;
    std::unique_ptr<HistoryReader> reader;
    HistoryTableModel* incidentModel;
    HistoryTableModel* attackModel;
    HistoryFilter shownFilter;
    std::int64_t shownAt = 0;
    bool chartsCurrent = false;
};
