// What the window and the tray icon say about the ports watched now: a person must see at once
// when none is, and what to do about it.
#pragma once

#include <QString>

#include <string>
#include <vector>

// The status bar's permanent field: "Watching 6 ports" or "Not watching any port".
QString WatchStateText(const std::vector<std::string>& ports);
// Why none is and what to do: the field's tool-tip (empty while ports are watched).
QString WatchStateHint(const std::vector<std::string>& ports);
// The tray icon's tool-tip: the count of attacks, then the watched ports as many as fit in the
// tray's 62 characters (the number of ports says how many there are), or that none is watched.
QString TrayToolTipText(const std::vector<std::string>& ports, const QString& attackCount);
