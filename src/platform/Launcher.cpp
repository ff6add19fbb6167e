#include "platform/Launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QUrl>

namespace platform {

void OpenDocument(const std::string& path) {
    QProcess::startDetached("xdg-open", {QString::fromStdString(path)});
}

void OpenHelpTopic(const std::string& helpFile, int topic) {
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(helpFile));
    url.setFragment(QString("topic-%1").arg(topic));
    QProcess::startDetached("xdg-open", {url.toString()});
}

std::string DocumentsDirectory(const std::string& installedRelative, const std::string& sourceDir) {
    const QDir installed(QCoreApplication::applicationDirPath() + "/" +
                         QString::fromStdString(installedRelative));
    if (installed.exists()) {
        return QDir::cleanPath(installed.absolutePath()).toStdString();
    }
    return sourceDir;
}

}  // namespace platform
