#include "platform/Display.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
}  // namespace

bool UseOffscreenWithoutDisplay() {
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) {
        return false;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fputs("zembrik: no display found, running headless on the offscreen platform\n", stderr);
    return true;
}

}  // namespace platform
