#include "app/StateFile.h"

#include "app/LogDirectory.h"

#include <cstdlib>

std::string StateFilePath() {
    const char* service = std::getenv("STATE_DIRECTORY");
    // systemd hands over one path per StateDirectory= entry, separated by colons.
    const std::string serviceDirectory =
        service ? std::string(service).substr(0, std::string(service).find(':')) : "";
    const std::string directory = !serviceDirectory.empty() && serviceDirectory[0] == '/'
                                      ? serviceDirectory
                                      : UserStateDirectory();
    return directory + "/state";
}
