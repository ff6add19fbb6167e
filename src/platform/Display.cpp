#include "platform/Display.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
// The offscreen platform says on every window it shows that it cannot do what only a screen
// can (raise it, size hints); on a headless machine those lines would bury the real messages.
QtMessageHandler defaultHandler = nullptr;

void DropOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith("This plugin does not support")) {
        return;
    }
    defaultHandler(type, context, text);
}

void SelectOffscreen(const char* reason) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    defaultHandler = qInstallMessageHandler(DropOffscreenNotices);
    std::fprintf(stderr, "zembrik: %s, running headless on the offscreen platform\n", reason);
}

}  // namespace

bool UseOffscreenWithoutDisplay() {
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) {
        return false;
    }
    SelectOffscreen("no display found");
    return true;
}

void UseOffscreen() {
    SelectOffscreen("asked to run headless");
}

}  // namespace platform
