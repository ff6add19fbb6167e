#include "capture/HelperStart.h"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

bool CallerInGroup(gid_t group) {
    if (getgid() == group) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int filled = getgroups(count, groups.data());
    return filled > 0 &&
           std::find(groups.begin(), groups.begin() + filled, group) != groups.begin() + filled;
}

}  // namespace

bool CleanStart() {
    clearenv();
    // The caller's other descriptors are none of the helper's business.
    close_range(3, ~0U, 0);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Dumps of a process with capabilities are off anyway; a crash must not leave captured
    // packets in a core file either.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) {
        return false;
    }
    // A parent that ended before the request above left the helper to init.
    return getppid() != 1;
}

bool StartedWithSocket() {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
           type == SOCK_SEQPACKET;
}

bool CallerMayCapture(std::string& why) {
    if (getuid() == 0) {
        return true;
    }
    struct stat program {};
    if (stat("/proc/self/exe", &program) != 0) {
        why = "cannot tell which group may run this program";
        return false;
    }
    if (!CallerInGroup(program.st_gid)) {
        why = "the user is not in group " + std::to_string(program.st_gid) +
              ", which owns this program; an administrator adds users to it";
        return false;
    }
    return true;
}

bool DropAllCapabilities() {
    cap_t none = cap_init();  // every set empty
    if (none == nullptr) {
        return false;
    }
    const bool dropped = cap_set_proc(none) == 0;
    cap_free(none);
    // Ambient capabilities go with the permitted set; the bounding set keeps an exec from
    // gaining any back (there is none, and no_new_privs forbids it too).
    return dropped;
}

bool KeepOnlyBindCapability() {
    cap_t held = cap_get_proc();
    if (held == nullptr) {
        return false;
    }
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_get_flag(held, CAP_NET_BIND_SERVICE, CAP_PERMITTED, &permitted);
    cap_free(held);
    cap_t kept = cap_init();  // every set empty
    if (kept == nullptr) {
        return false;
    }
    const cap_value_t bindService[] = {CAP_NET_BIND_SERVICE};
    if (permitted == CAP_SET) {
        cap_set_flag(kept, CAP_PERMITTED, 1, bindService, CAP_SET);
        cap_set_flag(kept, CAP_EFFECTIVE, 1, bindService, CAP_SET);
    }
    const bool dropped = cap_set_proc(kept) == 0;
    cap_free(kept);
    return dropped;
}
