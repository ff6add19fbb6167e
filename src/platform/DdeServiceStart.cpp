#include "platform/DdeServiceStart.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <fstream>

namespace platform {

bool DdeServiceStart::StartIfDue(const std::string& commandLine) {
    const Clock::time_point attempt = now();
    if ((lastAttempt && attempt - *lastAttempt < interval) || StartedProgramRuns()) {
        return false;
    }
    lastAttempt = attempt;
    QStringList arguments = QProcess::splitCommand(QString::fromLocal8Bit(commandLine));
    if (arguments.isEmpty()) {
        return false;
    }
    const QString program = arguments.takeFirst();
    qint64 process = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &process)) {
        return false;
    }
    lastStarted = attempt;
    startedProcess = process;
    return true;
}

bool DdeServiceStart::Awaited() const {
    return lastStarted && now() - *lastStarted < serveWait;
}

bool DdeServiceStart::StartedProgramRuns() const {
    // A detached program is not our child, so the system is asked. A program that has ended
    // but not been reaped (where no init process reaps) counts as ended. Should its number have
    // gone to another process since, one start is skipped; no harm.
    if (startedProcess <= 0) {
        return false;
    }
    std::ifstream status("/proc/" + std::to_string(startedProcess) + "/stat");
    std::string line;
    if (!std::getline(status, line)) {
        return false;
    }
    // The state follows the program's name in parentheses, which may hold any character.
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] != 'Z';
}

}  // namespace platform
