// A failure that repeats (every write to a full disk, say) is worth one message, not one per
// attempt; after a success the next failure is news again.
#pragma once

#include <system_error>

namespace platform {

class FailureLatch {
  public:
    // True when error is a failure after a success (or none yet): the one to report.
    bool ShouldReport(std::error_code error) {
        if (!error) {
            reported = false;
            return false;
        }
        const bool first = !reported;
        reported = true;
        return first;
    }
    // The next failure is reported whatever came before (a new file, for instance).
    void Reset() { reported = false; }

  private:
    bool reported = false;
};

}  // namespace platform
