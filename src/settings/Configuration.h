// The program's configuration as one value: the general settings with the default port options,
// the configuration of the 50 slots and the ignore entries. The settings file is read into one,
// the options dialog edits one, and committing one to the running watch is the one step through
// which a confirmed dialog and a re-read settings file both take effect, so the two cannot
// drift apart.
#pragma once

#include "watch/PortListeners.h"
#include "watch/SlotTable.h"

#include <array>

using PortList = std::array<PortConfiguration, slotCount>;

struct Configuration {
    // As a store with no data would leave it: every slot unassigned, using the default options.
    Configuration();

    AppSettings settings;
    PortList slots;
    IgnoreList ignoreList;
};

// The configuration the watch runs with.
Configuration RunningConfiguration(const WatchTables& tables);

// Puts a configuration into the live tables as it is, leaving the slots' run-time state: for
// tables whose listeners are not open yet.
void InstallConfiguration(WatchTables& tables, const Configuration& configuration);

// Commits next to the running watch. Marks what must be applied beyond the marks next carries:
// the general settings when one with a run-time effect differs, a slot when its port or
// protocol differs. Gives the slots that use the defaults the new default options, has the
// listeners shut the live listener of every marked slot (PortListeners::ShutChangedPort) and
// installs the configuration. The caller then opens the marked slots again
// (PortListeners::OpenChangedPorts) and applies the marked general settings.
void CommitConfiguration(WatchTables& tables, PortListeners& listeners, Configuration next);
