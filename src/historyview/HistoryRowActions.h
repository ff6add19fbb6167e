// The commands of a row of the history's tables, as its context menu offers them: show the
// sender's attacks, copy the sender's address or the row, add the sender or its network to the
// ignore list (and take what this window added off again), and look the sender's name up again.
// Their answers are said in the details pane.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class HistoryDetails;
class HistoryTableModel;
class QMenu;
class QWidget;

class HistoryRowActions : public QObject {
  public:
    // Adds an entry (an address or a range) to the ignore list as a confirmed options dialog
    // would, or takes one off; false when the list has no room left or holds it already (does not
    // hold it).
    using IgnoreFunction = std::function<bool(const std::string& entry)>;
    // Shows the attacks of a sender (its address) in the window.
    using ShowFunction = std::function<void(const std::string& address)>;

    HistoryRowActions(IgnoreFunction ignore, ShowFunction showSender, HistoryDetails& answers,
                      QWidget* parent);
    void OnUnignore(IgnoreFunction remove) { unignore = std::move(remove); }

    // The menu for a row of a table whose sender is in addressColumn; the caller owns it.
    QMenu* MenuFor(const HistoryTableModel& model, int row, int addressColumn);

  private:
    void Ignore(const std::string& entry, const QString& what);
    void StopIgnoring(const std::string& entry);
    void LookUpAgain(const std::string& address);

    IgnoreFunction ignore;
    IgnoreFunction unignore;
    ShowFunction showSender;
    HistoryDetails& answers;
    QWidget* parent;
    // The entries this window added to the ignore list, in order.
    std::vector<std::string> ignoredHere;
};
