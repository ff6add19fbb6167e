#include "platform/Launcher.h"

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

}  // namespace platform
