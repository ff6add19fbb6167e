#include "platform/StateDirectory.h"

#include <QDir>

#include <cstdlib>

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
    const std::string first = all.substr(0, all.find(':'));
    // A relative path is invalid there, as in XDG_STATE_HOME, and ignored.
    return !first.empty() && first[0] == '/' ? first : "";
}

}  // namespace platform
