/*
 * Finds state directories from the environment and keeps a records directory private.
 * UserStateDirectory and ServiceDirectory only read variables. KeepPrivate creates the directory's
 * parents and then the directory itself, tightens the modes of the directory and its named files
 * through CloseToOthers, and collects a log sentence for each path it changed.
 */
#include "platform/StateDirectory.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

std::string UserStateDirectory() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome != nullptr && stateHome[0] == '/') {
        return stateHome;
    }
    return QDir::homePath().toStdString() + "/.local/state";
}

std::string ServiceDirectory(const char* variable) {
    const char* value = std::getenv(variable);
    const std::string all = value ? value : "";
    // When there is no colon, find returns npos and substr keeps the whole value; an unset or
    // empty variable gives an empty string here.
    const std::string first = all.substr(0, all.find(':'));
    // A relative path is invalid there, as in XDG_STATE_HOME, and ignored.
    return !first.empty() && first[0] == '/' ? first : "";
}

namespace {

// Sets mode on path when it is a directory or regular file of ours open to group or others;
// true when it did.
bool CloseToOthers(const std::string& path, mode_t mode) {
    struct stat status {};
    // lstat reports a link as a link, which fails both the directory and regular-file tests, so
    // chmod never reaches a link's target.
    if (lstat(path.c_str(), &status) != 0 || status.st_uid != geteuid() ||
        !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) || (status.st_mode & 077) == 0) {
        return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

std::string ClosedSentence(const std::string& path, const char* mode) {
    return path + " was open to other users; it is now yours alone (" + mode + ").";
}

}  // namespace

std::vector<std::string> KeepPrivate(const std::string& directory,
                                     const std::vector<std::string>& files) {
    std::vector<std::string> closed;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(directory).parent_path(), ignored);
    // A failing mkdir means the path already exists or cannot be made, and only then is its mode
    // checked. A directory just made has 0700 less the umask and needs nothing more.
    if (mkdir(directory.c_str(), 0700) != 0 && CloseToOthers(directory, 0700)) {
        closed.push_back(ClosedSentence(directory, "0700"));
    }
    for (const std::string& file : files) {
        const std::string path = directory + "/" + file;
        if (CloseToOthers(path, 0600)) {
            closed.push_back(ClosedSentence(path, "0600"));
        }
    }
    return closed;
}

}  // namespace platform
