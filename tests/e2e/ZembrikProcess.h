// Starts the built program as a real process for end-to-end tests: headless (no display in its
// environment), in a temporary working directory, with its own settings and runtime
// directories, and reads back its log file and stderr.
#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QThread>

#include <chrono>
#include <string>
#include <vector>

class ZembrikProcess {
  public:
    ZembrikProcess();
    ~ZembrikProcess();

    // Writes the settings file before the start (the registry text format).
    void SeedSettings(const std::string& text);
    // Runs in the same working, settings and runtime directories as another instance.
    void ShareDirectoriesWith(const ZembrikProcess& other);
    // An extra environment variable for the program.
    void SetEnv(const std::string& name, const std::string& value);
    // Command-line arguments for the next Start.
    void SetArguments(const std::vector<std::string>& arguments);
    // Starts the program in another working directory than WorkDir().
    void SetWorkingDirectory(const std::string& path);

    // Starts the program through a launcher that ends by running it in its own process (such as
    // prlimit with its options), so Pid stays the program's.
    void RunThrough(const std::vector<std::string>& launcherAndOptions);
    // Starts the program; false when it could not be started.
    bool Start();
    // Waits until zb2.log holds a line containing text; false on time-out.
    bool WaitForLogLine(const std::string& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until zb2.log holds at least count lines containing text; false on time-out.
    bool WaitForLogLines(const std::string& text, int count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends a signal and waits for the program to end; returns its exit code, -1 on time-out.
    int StopWithSignal(int signalNumber,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the program to end on its own; returns its exit code, -1 on time-out or when it
    // crashed.
    int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    qint64 Pid() const { return process.processId(); }

    // The lines of zb2.log without their line ends.
    std::vector<std::string> LogLines() const;
    // The messages of zb2.log: each line without its "[date time zone] " stamp.
    std::vector<std::string> LogMessages() const;
    std::string SettingsText() const;
    std::string Stderr();
    std::string Stdout();

    const TempDir& Dir() const { return dir; }
    std::string WorkDir() const { return dir.File("work"); }
    std::string ConfigDir() const { return dir.File("config"); }
    // $XDG_STATE_HOME: the attack history is in zembrik/history.sqlite below it.
    std::string StateDir() const { return dir.File("state-home"); }
    std::string HistoryPath() const { return StateDir() + "/zembrik/history.sqlite"; }
    std::string RuntimeDir() const { return dir.File("run"); }
    std::string SettingsPath() const { return ConfigDir() + "/zembrik/registry"; }
    std::string LogPath() const { return WorkDir() + "/zb2.log"; }

  private:
    TempDir dir;
    QProcess process;
    QProcessEnvironment environment;
    QStringList arguments;
    std::vector<std::string> launcher;
    std::string stderrText;
    std::string stdoutText;
};

// The built program, or another built program under the build directory.
std::string BuiltProgram(const std::string& relativePath = "src/app/zembrik");

// A TCP port on 127.0.0.1 that was free a moment ago (and its UDP twin is checked too).
int FreePort();
