// The fallback is a fixed name per user and machine so that every process of the user finds
// the same directory. It lies in the user's own files, where no other user can make it first
// (in the shared /tmp anyone could, and so turn the single-instance guard off); the host name
// keeps apart the machines that share a home directory.
#include "platform/RuntimeDir.h"

#include "platform/StateDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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

namespace {

std::string FallbackRuntimeDir() {
    char host[HOST_NAME_MAX + 1] = {};
    const bool named = gethostname(host, HOST_NAME_MAX) == 0 && host[0] != '\0';
    // Made as the program makes it for its records: readable by the user alone.
    const std::filesystem::path stateDir = UserStateDirectory() + "/zembrik";
    std::error_code ignored;
    std::filesystem::create_directories(stateDir.parent_path(), ignored);
    mkdir(stateDir.c_str(), 0700);
    return stateDir.string() + "/runtime-" + (named ? host : "localhost");
}

}  // namespace

std::optional<std::string> RuntimeDir() {
    // A relative value is invalid by the XDG rules and is ignored like an unset one.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = (xdg && xdg[0] == '/') ? std::string(xdg) : FallbackRuntimeDir();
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
