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
    return all.substr(0, all.find(':'));
}

}  // namespace platform
