// Runs the program as it runs on a desktop where the package is installed: as an ordinary user
// (nobody) without any capability, capturing through a copy of the built capture helper that
// holds the capabilities and is reserved to a group the user is in. Needs root, setpriv and
// setcap; Usable() says whether the copy could be made.
#pragma once

#include "e2e/ZembrikProcess.h"
#include "support/TempDir.h"

#include <string>

class CaptureHelperCopy {
  public:
    CaptureHelperCopy();
    bool Usable() const { return usable; }
    const std::string& Path() const { return path; }

    // Lets the user own the program's directories and starts it as that user, pointed at this
    // copy of the helper; the user is in the helper's group unless inGroup is false.
    void RunUnprivileged(ZembrikProcess& zembrik, bool inGroup = true) const;

  private:
    TempDir dir;
    std::string path;
    bool usable = false;
};

// The pids of the process and of all its descendants.
std::vector<long> ProcessTree(long pid);
