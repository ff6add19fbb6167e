/*
 * Opens documents and help topics with the desktop's default application by running xdg-open with
 * an argument list, and finds the directory of the shipped documents. The plain openers start
 * xdg-open detached and never learn how it went. The opener with a context keeps a QProcess owned
 * by that context, reporting through failed when xdg-open cannot start or ends abnormally or with
 * a non-zero code.
 */
#include "platform/Launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QUrl>

namespace platform {

void OpenDocument(const std::string& path) {
    QProcess::startDetached("xdg-open", {QString::fromStdString(path)});
}

void OpenDocument(const std::string& path, QObject* context,
                  std::function<void(const std::string& why)> failed) {
    // Owned by context, and every connection below uses context as receiver, so the process and
    // its handlers go away with the context.
    auto* opener = new QProcess(context);
    opener->setProgram("xdg-open");
    opener->setArguments({QString::fromStdString(path)});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::errorOccurred, context,
                     [opener, failed](QProcess::ProcessError error) {
                         // A process that fails to start never emits finished, so it has to be
                         // deleted here.
                         if (error == QProcess::FailedToStart) {
                             failed("xdg-open is not installed");
                             opener->deleteLater();
                         }
                     });
    QObject::connect(opener, &QProcess::finished, context,
                     [failed](int exitCode, QProcess::ExitStatus status) {
                         // A crash also counts as failure, whatever exit code it leaves.
                         if (status != QProcess::NormalExit || exitCode != 0) {
                             failed("no program to show it was found (xdg-open ended with " +
                                    std::to_string(exitCode) + ")");
                         }
                     });
    // It goes when it ends, or with the context if that goes first.
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    opener->start();
}

void OpenHelpTopic(const std::string& helpFile, int topic) {
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(helpFile));
    // Topic 10 gives the fragment "topic-10", so the URL ends in "#topic-10".
    url.setFragment(QString("topic-%1").arg(topic));
    QProcess::startDetached("xdg-open", {url.toString()});
}

std::string DocumentsDirectory(const std::string& installedRelative, const std::string& sourceDir) {
    const QDir installed(QCoreApplication::applicationDirPath() + "/" +
                         QString::fromStdString(installedRelative));
    // With the program in /usr/bin and "../share/zembrik/docs", this checks
    // /usr/bin/../share/zembrik/docs and returns it cleaned to /usr/share/zembrik/docs.
    if (installed.exists()) {
        return QDir::cleanPath(installed.absolutePath()).toStdString();
    }
    return sourceDir;
}

}  // namespace platform
