/*
 * Starts the program, waits up to the limit for it to finish, and returns its exit code, or -1
 * after killing it on time-out or after a crash.
 */
#include "e2e/RunToEnd.h"

#include <QProcess>

int RunToEnd(const QString& program, const QStringList& arguments,
             std::chrono::milliseconds limit) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
