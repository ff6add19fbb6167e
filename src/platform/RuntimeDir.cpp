// The fallback under /tmp is a fixed name per user so that every process of the user finds the
// same directory; in the shared, sticky /tmp another user may have taken that name first, which
// the ownership check catches.
#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool MakePrivateDir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::optional<std::string> RuntimeDir() {
    // A relative value is invalid by the XDG rules and is ignored like an unset one.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string path =
        (xdg && xdg[0] == '/') ? std::string(xdg) : "/tmp/zembrik-" + std::to_string(geteuid());
    if (!MakePrivateDir(path)) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> AppRuntimeDir() {
    const std::optional<std::string> runtimeDir = RuntimeDir();
    if (!runtimeDir || !MakePrivateDir(*runtimeDir + "/zembrik")) {
        return std::nullopt;
    }
    return *runtimeDir + "/zembrik";
}

}  // namespace platform
