/*
 * Builds, when run as root with setpriv and setcap present, a copy of the capture helper owned by
 * root and the capture group, mode 0750, holding raw-socket and low-port capabilities.
 * RunUnprivileged then starts the program as uid and gid 65534, with or without that group.
 * ProcessTree collects a pid and its descendants from /proc.
 */
#include "e2e/CaptureHelperCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr uid_t user = 65534;         // nobody
constexpr gid_t captureGroup = 4242;  // the helper's group, standing in for zembrik

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

void GiveTo(const std::filesystem::path& root) {
    std::error_code error;
    // lchown changes links themselves, not their targets; an iteration error just ends the walk.
    lchown(root.c_str(), user, user);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        lchown(entry.path().c_str(), user, user);
    }
}

}  // namespace

CaptureHelperCopy::CaptureHelperCopy() : path(dir.File("zembrik-capture")) {
    // Without root or either tool, usable stays false.
    if (geteuid() != 0 || !Run("command -v setpriv setcap >/dev/null")) {
        return;
    }
    std::error_code error;
    std::filesystem::copy_file(BuiltProgram("src/capture/zembrik-capture"), path, error);
    // The directory must be 0755 so the user reaches the helper; any failed step leaves usable
    // false.
    usable = !error && chmod(dir.Path().c_str(), 0755) == 0 &&
             chown(path.c_str(), 0, captureGroup) == 0 && chmod(path.c_str(), 0750) == 0 &&
             Run("setcap cap_net_raw,cap_net_bind_service+ep " + path);
}

void CaptureHelperCopy::RunUnprivileged(ZembrikProcess& zembrik, bool inGroup) const {
    GiveTo(zembrik.Dir().Path());
    zembrik.SetEnv("ZEMBRIK_CAPTURE_HELPER", path);
    zembrik.RunThrough({"setpriv", "--reuid=" + std::to_string(user),
                        "--regid=" + std::to_string(user),
                        inGroup ? "--groups=" + std::to_string(captureGroup) : "--clear-groups"});
}

std::vector<long> ProcessTree(long pid) {
    std::vector<long> tree = {pid};
    // An index loop, because push_back grows tree mid-walk; appended children are visited later,
    // so grandchildren are found too.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream children(task.path() / "children");
            long child = 0;
            while (children >> child) {
                tree.push_back(child);
            }
        }
    }
    return tree;
}
