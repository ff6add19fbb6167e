// The program's configuration as one value: the general settings with the default port options,
// the configuration of the 50 slots and the ignore entries. The settings file is read into one,
// the options dialog edits one, and the watch takes one in its one apply step
// (PortWatch::Apply), through which a confirmed dialog and a re-read settings file both take
// effect, so the two cannot drift apart.
#pragma once

#include "config/AppSettings.h"
#include "config/IgnoreList.h"
#include "config/PortConfiguration.h"

struct Configuration {
    // As a store with no data would leave it: every slot unassigned, using the default options.
    Configuration();

    AppSettings settings;
    PortList slots;
    IgnoreList ignoreList;
};
