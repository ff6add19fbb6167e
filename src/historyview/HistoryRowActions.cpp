/*
 * Builds the context menu of a history row and carries out its commands. MenuFor reads the row's
 * address once and copies it, the row's text and the derived network into each action's lambda, so
 * an action works on that row even if the model is later reset. Ignore and StopIgnoring call the
 * two callbacks and keep ignoredHere in step with what they managed; MenuFor reads that list to
 * offer taking entries off again. LookUpAgain resolves the name on a thread-pool worker and says
 * the result in the details pane.
 */
#include "historyview/HistoryRowActions.h"

#include "address/AddressRange.h"
#include "address/IpAddress.h"
#include "events/EventLogLine.h"
#include "historyview/HistoryDetails.h"
#include "historyview/HistoryTableModel.h"
#include "net/Resolver.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <optional>

#include <sys/socket.h>

HistoryRowActions::HistoryRowActions(IgnoreFunction ignore, ShowFunction showSender,
                                     HistoryDetails& answers, QWidget* parent)
    : QObject(parent),
      ignore(std::move(ignore)),
      showSender(std::move(showSender)),
      answers(answers),
      parent(parent) {}

QMenu* HistoryRowActions::MenuFor(const HistoryTableModel& model, int row, int addressColumn) {
    // Read once here; every action below captures its own copy, so later changes to the model do
    // not change what an action works on.
    const std::string address = model.Value(row, addressColumn).toString().toStdString();
    auto* menu = new QMenu(parent);
    menu->addAction("&Show this sender's attacks", this, [this, address] { showSender(address); });
    menu->addAction("&Copy address", this, [address] {
        QApplication::clipboard()->setText(QString::fromStdString(address));
    });
    // The row's text is taken now, with tabs between its shown columns, not when the action is
    // chosen.
    menu->addAction("Copy &row", this, [text = model.RowText(row, "\t")] {
        QApplication::clipboard()->setText(text);
    });
    const QString quoted = "\"" + QString::fromStdString(address) + "\"";
    menu->addAction("&Ignore " + quoted, this,
                    [this, address, quoted] { Ignore(address, quoted); });
    // The ignore list takes address ranges, so a sender's /24 (/64) is one entry.
    const std::optional<zembrik::IpAddress> sender = zembrik::IpAddress::Parse(address);
    // The prefix length is 24 for IPv4 and 64 for any other family; an address that does not parse
    // gives an empty network.
    const std::string network =
        sender
            ? zembrik::AddressRange::Around(*sender, sender->Family() == AF_INET ? 24 : 64).Text()
            : std::string();
    const QString networkText = QString::fromStdString(network);
    QAction* ignoreNetwork =
        menu->addAction("Ignore its &network " + networkText, this,
                        [this, network, networkText] { Ignore(network, networkText); });
    // With no network the action is greyed out; Ignore also returns at once on an empty entry.
    ignoreNetwork->setEnabled(!network.empty());
    menu->addAction("&Look the name up again", this, [this, address] { LookUpAgain(address); });
    // What this window put on the ignore list for this sender can be taken off again.
    for (const std::string& entry : ignoredHere) {
        // Offered only when a removal callback was set, and only for remembered entries equal to
        // this row's address or its network.
        if (unignore && (entry == address || entry == network)) {
            menu->addAction("&Stop ignoring \"" + QString::fromStdString(entry) + "\"", this,
                            [this, entry] { StopIgnoring(entry); });
        }
    }
    return menu;
}

void HistoryRowActions::Ignore(const std::string& entry, const QString& what) {
    // An empty entry is neither asked for nor reported.
    if (entry.empty()) {
        return;
    }
    // With no ignore callback the entry counts as not added; only added entries are remembered, so
    // only they can be offered back in the menu.
    const bool added = ignore && ignore(entry);
    if (added) {
        ignoredHere.push_back(entry);
    }
    answers.Say(what + (added ? " is on the ignore list now."
                              : " could not be added: the ignore list is full or "
                                "holds it already."));
}

void HistoryRowActions::StopIgnoring(const std::string& entry) {
    const bool removed = unignore && unignore(entry);
    if (removed) {
        // Erases every copy of the entry from the remembered list.
        ignoredHere.erase(std::remove(ignoredHere.begin(), ignoredHere.end(), entry),
                          ignoredHere.end());
    }
    // A failed removal is reported as the entry no longer being on the list, and the remembered
    // list keeps it.
    answers.Say(QString::fromStdString("\"" + entry + "\"") +
                (removed ? " is off the ignore list again." : " is no longer on the ignore list."));
}

void HistoryRowActions::LookUpAgain(const std::string& address) {
    // A text that does not parse as an address makes the command do nothing, without a message.
    const std::optional<zembrik::IpAddress> parsed = zembrik::IpAddress::Parse(address);
    if (!parsed) {
        return;
    }
    answers.Say("Looking up " + QString::fromStdString(address) + "...");
    // A look-up may take seconds: it runs on a worker, and its answer is dropped when the window
    // is gone by then.
    QPointer<HistoryRowActions> self(this);
    // The parsed address and the QPointer are copied into the task; the pointer is only tested
    // later, in the queued call.
    QThreadPool::globalInstance()->start([self, address, ip = *parsed] {
        std::string name;
        bool confirmed = false;
        // A non-zero error means no name is shown; otherwise confirmed tells whether the name led
        // back to the address.
        const int error = ConfirmedHostNameOf(*CurrentResolver(), ip, name, confirmed);
        // The sender chooses its reverse name: one that does not lead back to the address is
        // shown as such.
        const std::string shown =
            error != 0 ? std::string()
                       : EscapeLogText(name, 255) + (confirmed ? "" : " (not confirmed)");
        // Queued to the application object, so the reply runs in its thread and is said only if
        // this object still exists by then.
        QMetaObject::invokeMethod(
            QApplication::instance(),
            [self, address, shown] {
                if (self) {
                    self->answers.Say(QString::fromStdString(
                        address + (shown.empty() ? " has no name." : " is " + shown + ".")));
                }
            },
            Qt::QueuedConnection);
    });
}
