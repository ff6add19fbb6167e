/*
 * Builds the status bar's watch field, its tool-tip hint and the tray tool-tip from the list of
 * watched ports; an empty list turns each into its not-watching text.
 */
#include "app/WatchStateText.h"

#include "desktop/TrayIcon.h"

QString WatchStateText(const std::vector<std::string>& ports) {
    if (ports.empty()) {
        return "Not watching any port";
    }
    // The singular form keeps one port from reading "1 ports"; any other count, from 2 up, goes
    // through the plural.
    return ports.size() == 1 ? QString("Watching 1 port")
                             : QString("Watching %1 ports").arg(ports.size());
}

QString WatchStateHint(const std::vector<std::string>& ports) {
    if (!ports.empty()) {
        return {};
    }
    return "No port could be opened (see the log). Ports below 1024 need membership of the "
           "group zembrik: sudo adduser $USER zembrik, then log in again. Or choose ports from "
           "1024 up in Options.";
}

QString TrayToolTipText(const std::vector<std::string>& ports, const QString& attackCount) {
    QString text = "Zembrik 2.0 - Nukes: " + attackCount + "\n";
    if (ports.empty()) {
        return text + "NOT watching any port";
    }
    text += QString("%1 watched:").arg(ports.size());
    for (const std::string& port : ports) {
        const QString next = " " + QString::fromStdString(port);
        // A port that would push the text past TTrayIcon::MaxToolTipLength is left out whole, and
        // every port after it is too; the count printed before the list still tells how many there
        // are.
        if (text.size() + next.size() > TTrayIcon::MaxToolTipLength) {
            break;
        }
        text += next;
    }
    return text;
}
