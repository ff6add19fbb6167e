/*
 * Chooses the log's directory by the first rule that applies, and forms the user's state directory
 * by appending zembrik to the platform's.
 */
#include "app/LogDirectory.h"

#include "platform/StateDirectory.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

bool StartedInRootOrHome() {
    // Canonical paths are compared, so a symlink to the home directory also counts as home.
    const QString here = QFileInfo(QDir::currentPath()).canonicalFilePath();
    return here == "/" || here == QFileInfo(QDir::homePath()).canonicalFilePath();
}

}  // namespace

std::string UserStateDirectory() {
    return platform::UserStateDirectory() + "/zembrik";
}

LogDirectory ChooseLogDirectory(const std::string& requested) {
    if (!requested.empty()) {
        return {QDir::current().absoluteFilePath(QString::fromStdString(requested)).toStdString()};
    }
    if (std::string service = platform::ServiceDirectory("LOGS_DIRECTORY"); !service.empty()) {
        return {std::move(service)};
    }
    if (StartedInRootOrHome()) {
        return {UserStateDirectory(), true};
    }
    return {QDir::currentPath().toStdString()};
}
