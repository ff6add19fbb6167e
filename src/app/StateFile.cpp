/*
 * Picks the service's state directory when its variable is set, else the user's, then appends
 * "/state".
 */
#include "app/StateFile.h"

#include "app/LogDirectory.h"
#include "platform/StateDirectory.h"

std::string StateFilePath() {
    const std::string service = platform::ServiceDirectory("STATE_DIRECTORY");
    return (service.empty() ? UserStateDirectory() : service) + "/state";
}
