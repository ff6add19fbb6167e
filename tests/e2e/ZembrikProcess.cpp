/*
 * Runs the built program as a child QProcess in its own directories, with an environment prepared
 * for tests, and reads back its log, settings file, stdout and stderr. The configuration calls
 * only store values, and Start applies them: the environment, the launcher prefix and the
 * arguments. So SeedSettings, SetEnv, SetArguments, RunThrough and ShareDirectoriesWith must come
 * before Start. The log is a file that the waits re-read every 20 ms. The destructor kills a child
 * that is still running.
 */
#include "e2e/ZembrikProcess.h"

#include "watch/LoopbackPeers.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <sstream>

namespace {

// Trailing '\r' is stripped so CRLF lines compare equal. A last line without a newline is still
// returned, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Without ZEMBRIK_BUILD_DIR the path resolves against the test's current directory, as "./" +
// relativePath.
std::string BuiltProgram(const std::string& relativePath) {
    const char* buildDir = std::getenv("ZEMBRIK_BUILD_DIR");
    return std::string(buildDir ? buildDir : ".") + "/" + relativePath;
}

int FreePort() {
    const int port = FreeLoopbackPort();
    if (port == 0) {
        // ADD_FAILURE is not fatal, so the test goes on with port 0.
        ADD_FAILURE() << "no free port found";
    }
    return port;
}

// The environment starts as a copy of the test's own and is adjusted below.
ZembrikProcess::ZembrikProcess() : environment(QProcessEnvironment::systemEnvironment()) {
    for (const std::string& sub : {WorkDir(), ConfigDir(), RuntimeDir(), StateDir()}) {
        QDir().mkpath(QString::fromStdString(sub));
    }
    // The XDG base directory rules require the runtime directory to be accessible only by its
    // owner.
    chmod(RuntimeDir().c_str(), 0700);
    // No display: the program must choose the offscreen platform by itself. Not a service
    // either, whatever runs the tests: the log goes to the working directory.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LOGS_DIRECTORY", "STATE_DIRECTORY"}) {
        environment.remove(name);
    }
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(ConfigDir()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(RuntimeDir()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString(StateDir()));
    // UTC and the C locale fix the log stamp's form, which HasLogStamp checks.
    environment.insert("TZ", "UTC");
    environment.insert("LC_ALL", "C");
    process.setWorkingDirectory(QString::fromStdString(WorkDir()));
}

ZembrikProcess::~ZembrikProcess() {
    // Kills and waits up to 5 s so the QProcess is not destroyed while its child runs.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void ZembrikProcess::SeedSettings(const std::string& text) {
    // The subdirectory is made first so the settings file's parent exists.
    QDir().mkpath(QString::fromStdString(ConfigDir() + "/zembrik"));
    WriteFile(SettingsPath(), text);
}

void ZembrikProcess::ShareDirectoriesWith(const ZembrikProcess& other) {
    // Overrides the values the constructor inserted, so both processes read the same settings and
    // write the same runtime, state and log files. This process's own directories stay unused.
    SetEnv("XDG_CONFIG_HOME", other.ConfigDir());
    SetEnv("XDG_RUNTIME_DIR", other.RuntimeDir());
    SetEnv("XDG_STATE_HOME", other.StateDir());
    process.setWorkingDirectory(QString::fromStdString(other.WorkDir()));
}

void ZembrikProcess::SetEnv(const std::string& name, const std::string& value) {
    environment.insert(QString::fromStdString(name), QString::fromStdString(value));
}

void ZembrikProcess::SetArguments(const std::vector<std::string>& list) {
    // Replaces any earlier arguments rather than adding to them.
    arguments.clear();
    for (const std::string& argument : list) {
        arguments.append(QString::fromStdString(argument));
    }
}

void ZembrikProcess::SetWorkingDirectory(const std::string& path) {
    process.setWorkingDirectory(QString::fromStdString(path));
}

void ZembrikProcess::RunThrough(const std::vector<std::string>& launcherAndOptions) {
    // The first element is run, and the rest come before the program's path. With {"unshare",
    // "-n", "--", "sh", "-c", script}, the command is unshare -n -- sh -c script <program>
    // <arguments>.
    launcher = launcherAndOptions;
}

bool ZembrikProcess::Start() {
    process.setProcessEnvironment(environment);
    std::vector<std::string> command = launcher;
    command.push_back(BuiltProgram());
    QStringList launchArguments;
    // With no launcher, command holds only the program, so front() is the program and this loop
    // adds nothing.
    for (std::size_t i = 1; i < command.size(); ++i) {
        launchArguments.push_back(QString::fromStdString(command[i]));
    }
    launchArguments.append(arguments);
    process.start(QString::fromStdString(command.front()), launchArguments);
    // Waits only for the process to start, not for the program to be ready.
    return process.waitForStarted(10000);
}

bool ZembrikProcess::WaitForLogLine(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitForLogLines(text, 1, timeout);
}

bool ZembrikProcess::WaitForLogLines(const std::string& text, int count,
                                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int found = 0;
        for (const std::string& line : LogLines()) {
            // Substring match, counted once per line.
            found += line.find(text) != std::string::npos ? 1 : 0;
        }
        if (found >= count) {
            return true;
        }
        // Gives up early once the process has exited, since no more lines can come.
        if (process.state() == QProcess::NotRunning) {
            return false;
        }
        QThread::msleep(20);
    }
    return false;
}

int ZembrikProcess::StopWithSignal(int signalNumber, std::chrono::milliseconds timeout) {
    if (process.state() == QProcess::NotRunning) {
        // An already stopped process gets no signal; its last exit code is returned.
        return process.exitCode();
    }
    kill(static_cast<pid_t>(process.processId()), signalNumber);
    return WaitForExit(timeout);
}

int ZembrikProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        return -1;
    }
    // -1 stands for both a timeout and a crash or death by signal.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::vector<std::string> ZembrikProcess::LogLines() const {
    return SplitLines(ReadFile(LogPath()));
}

std::vector<std::string> ZembrikProcess::LogMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : LogLines()) {
        const auto end = line.find("] ");
        // Everything through the first "] " is dropped, so "[stamp] Data: hello" becomes "Data:
        // hello". A line without "] " is kept whole.
        messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return messages;
}

std::string ZembrikProcess::SettingsText() const {
    return ReadFile(SettingsPath());
}

std::string ZembrikProcess::Stderr() {
    // readAllStandardError drains QProcess's buffer, so the text is accumulated, and each call
    // returns all output so far.
    stderrText += process.readAllStandardError().toStdString();
    return stderrText;
}

std::string ZembrikProcess::Stdout() {
    stdoutText += process.readAllStandardOutput().toStdString();
    return stdoutText;
}
