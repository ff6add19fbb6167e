#include "app/LogDirectory.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <utility>

namespace {

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// systemd hands over one path per LogsDirectory= entry, separated by colons.
std::string FirstServiceLogsDirectory() {
    const std::string all = FromEnvironment("LOGS_DIRECTORY");
    return all.substr(0, all.find(':'));
}

bool StartedInRootOrHome() {
    const QString here = QFileInfo(QDir::currentPath()).canonicalFilePath();
    return here == "/" || here == QFileInfo(QDir::homePath()).canonicalFilePath();
}

}  // namespace

std::string UserStateDirectory() {
    // A relative XDG_STATE_HOME is invalid and to be ignored, as with the settings file.
    const std::string stateHome = FromEnvironment("XDG_STATE_HOME");
    const std::string base = !stateHome.empty() && stateHome[0] == '/'
                                 ? stateHome
                                 : QDir::homePath().toStdString() + "/.local/state";
    return base + "/zembrik";
}

LogDirectory ChooseLogDirectory(const std::string& requested) {
    if (!requested.empty()) {
        return {QDir::current().absoluteFilePath(QString::fromStdString(requested)).toStdString()};
    }
    if (std::string service = FirstServiceLogsDirectory(); !service.empty()) {
        return {std::move(service)};
    }
    if (StartedInRootOrHome()) {
        return {UserStateDirectory(), true};
    }
    return {QDir::currentPath().toStdString()};
}
