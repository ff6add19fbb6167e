/*
 * Finds the capture helper and reports this process's capabilities through libcap.
 * CaptureHelperPath uses the environment's choice only when HoldsAnyCapability finds no permitted
 * capability. Otherwise it resolves the helper against the directory of /proc/self/exe, and falls
 * back to the build tree's copy when the program runs from the build directory and nothing is
 * installed beside it.
 */
#include "sensors/CaptureHelperPath.h"

#include <sys/capability.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// Deleter so that every cap_get_proc result is released with cap_free on each return path.
struct CapFree {
    void operator()(_cap_struct* capabilities) const { cap_free(capabilities); }
};
using Capabilities = std::unique_ptr<_cap_struct, CapFree>;

// When the link cannot be read, the error is swallowed and an empty path results, so the installed
// helper's relative name is left as it is.
std::filesystem::path ProgramDirectory() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

}  // namespace

std::string CaptureHelperPath() {
    if (const char* chosen = std::getenv("ZEMBRIK_CAPTURE_HELPER");
        chosen != nullptr && *chosen != '\0' && !HoldsAnyCapability()) {
        return chosen;
    }
    const std::filesystem::path directory = ProgramDirectory();
    const std::filesystem::path installed =
        (directory / ZEMBRIK_INSTALLED_CAPTURE_HELPER).lexically_normal();
    std::error_code error;
    // The build-tree copy is chosen only when nothing exists at the installed path and this
    // directory is the build's program directory. equivalent reports false on error, so the
    // installed path is returned then.
    if (!std::filesystem::exists(installed, error) &&
        std::filesystem::equivalent(directory, ZEMBRIK_BUILD_PROGRAM_DIR, error)) {
        return ZEMBRIK_BUILD_CAPTURE_HELPER;
    }
    return installed.string();
}

bool HoldsCapability(int capability) {
    Capabilities own(cap_get_proc());
    cap_flag_value_t value = CAP_CLEAR;
    return own &&
           cap_get_flag(own.get(), static_cast<cap_value_t>(capability), CAP_EFFECTIVE, &value) ==
               0 &&
           value == CAP_SET;
}

bool HoldsAnyCapability() {
    Capabilities own(cap_get_proc());
    if (!own) {
        return true;  // unknown: assume the worst
    }
    // cap_valid stops the walk at the last capability number this libcap knows. Any capability in
    // the permitted set counts, even one that is not effective.
    for (cap_value_t capability = 0; cap_valid(capability); ++capability) {
        cap_flag_value_t value = CAP_CLEAR;
        if (cap_get_flag(own.get(), capability, CAP_PERMITTED, &value) == 0 && value == CAP_SET) {
            return true;
        }
    }
    return false;
}
