// The entry starts the installed program by name, minimised, so a login brings up the watch
// without a window in the way.
#include "platform/Autostart.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

const char* const entryText =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Zembrik\n"
    "Comment=Watch unused ports and raise the alarm when someone knocks\n"
    "Exec=zembrik --minimized\n"
    "Icon=zembrik\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return home;
    }
    const passwd* user = getpwuid(geteuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

std::string ConfigHome() {
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    return configHome && configHome[0] == '/' ? configHome : HomeDirectory() + "/.config";
}

[[noreturn]] void Fail(const std::string& what, const std::string& reason) {
    throw EAutostartError("Autostart entry " + AutostartEntryPath() + " could not be " + what +
                          " (" + reason + ")");
}

void WriteEntry() {
    const QString path = QString::fromStdString(AutostartEntryPath());
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(directory)) {
        Fail("written", "cannot create " + directory.toStdString());
    }
    // Written beside and renamed into place, so the desktop never reads half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText) < 0 || !file.commit()) {
        Fail("written", file.errorString().toStdString());
    }
}

void RemoveEntry() {
    std::error_code error;
    std::filesystem::remove(AutostartEntryPath(), error);
    if (error) {
        Fail("removed", error.message());
    }
}

}  // namespace

std::string AutostartEntryPath() {
    return ConfigHome() + "/autostart/zembrik.desktop";
}

bool StartsAtLogin() {
    std::error_code error;
    return std::filesystem::exists(AutostartEntryPath(), error);
}

void SetStartAtLogin(bool start) {
    if (start) {
        WriteEntry();
    } else {
        RemoveEntry();
    }
}

}  // namespace platform
