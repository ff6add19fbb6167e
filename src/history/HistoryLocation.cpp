/*
 * Picks the history file: the setting when it is non-empty, else the service manager's state
 * directory, else the user's state directory.
 */
#include "history/HistoryLocation.h"

#include "platform/StateDirectory.h"

std::string DefaultHistoryPath() {
    if (const std::string service = platform::ServiceDirectory("STATE_DIRECTORY");
        !service.empty()) {
        return service + "/history.sqlite";
    }
    return platform::UserStateDirectory() + "/zembrik/history.sqlite";
}

std::string HistoryPath(const std::string& setting) {
    return setting.empty() ? DefaultHistoryPath() : setting;
}
