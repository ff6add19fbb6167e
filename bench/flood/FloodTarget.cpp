/*
 * Starts the program under flood as a child process in a fresh /tmp scratch directory and waits
 * until it shows it is ready. One free TCP and one free UDP loopback port are picked before the
 * child starts. For Zembrik a settings file is written into a private XDG config directory, and
 * the environment the child inherits is set. For the bare loop the port and log path go on its
 * command line. Stop runs from the destructor and from a failing constructor: it sends SIGTERM,
 * reaps the child and removes the scratch directory.
 */
#include "FloodTarget.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Starts program with args in dir, its output to outputFile; returns its pid.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& dir, const std::string& outputFile) {
    // argv points into program and args and is null-terminated as execv requires; it is built
    // before fork, so the child only opens, duplicates, changes directory and execs.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // In the child, standard output and error both go to outputFile, created or emptied with
        // owner-only permissions.
        const int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        if (chdir(dir.c_str()) == 0) {
            execv(program.c_str(), argv.data());
        }
        // Reached only when chdir or execv fails; _exit skips the atexit handlers and stdio
        // buffers the child inherited from fork.
        _exit(127);
    }
    if (child < 0) {
        throw std::runtime_error("cannot start " + program);
    }
    return child;
}

}  // namespace

FloodTarget::FloodTarget(Kind kind, const std::string& buildDir, Setup setup) : kind(kind) {
    char pattern[] = "/tmp/zembrik-flood-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory");
    }
    scratch = pattern;
    // The ports are only known to be free at the moment FreePort looked; they are then written
    // into the child's settings or arguments.
    tcpPort = FreePort(SOCK_STREAM);
    udpPort = FreePort(SOCK_DGRAM);
    // The program is started in its scratch directory, so its path must not be relative.
    const std::string build = std::filesystem::absolute(buildDir).string();
    try {
        if (kind == Kind::Zembrik) {
            StartZembrik(build, setup);
        } else {
            StartBareLoop(build);
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so Stop is called here to kill
        // any child already spawned and remove the scratch directory.
        Stop();
        throw;
    }
}

FloodTarget::~FloodTarget() {
    Stop();
}

void FloodTarget::Stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // Runs even when no child was started, so the scratch directory is removed in every case.
    std::filesystem::remove_all(scratch);
}

std::string FloodTarget::TcpLinePattern() const {
    // Zembrik logs "Connection: " for a TCP connection; the bare loop logs "connection N from
    // address:port".
    return kind == Kind::Zembrik ? "Connection: " : "connection ";
}

std::string FloodTarget::UdpLinePattern() const {
    return "UDP from address ";
}

void FloodTarget::StartZembrik(const std::string& buildDir, Setup setup) {
    namespace fs = std::filesystem;
    const std::string work = scratch + "/work";
    const std::string config = scratch + "/config";
    const std::string runtime = scratch + "/run";
    fs::create_directories(work);
    fs::create_directories(config + "/zembrik");
    fs::create_directories(runtime);
    // owner_all leaves the runtime directory at mode 0700.
    fs::permissions(runtime, fs::perms::owner_all);
    // runminimized is written for Hidden and Minimized, usesystray only for Hidden. "off" writes
    // history 0 but still names a history file in work. An empty historyFile also uses work, while
    // any other value is used as given. port0 is the TCP port and port1 the UDP port.
    std::ofstream(config + "/zembrik/registry")
        << "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
        << (setup.window != Window::Shown ? "\"runminimized\"=\"1\"\n" : "")
        << (setup.window == Window::Hidden ? "\"usesystray\"=\"1\"\n" : "")
        << (setup.eventsFile ? "\"eventsfile\"=\"" + work + "/events.jsonl\"\n" : "")
        << (setup.historyFile == "off" ? "\"history\"=\"0\"\n" : "") << "\"historyfile\"=\""
        << (setup.historyFile.empty() || setup.historyFile == "off" ? work + "/history.sqlite"
                                                                    : setup.historyFile)
        << "\"\n\n"
        << "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"" << tcpPort
        << "\"\n\"protocol\"=\"tcp\"\n\n"
        << "[software\\Zembrik 2.0\\Portlist\\port1]\n\"number\"=\"" << udpPort
        << "\"\n\"protocol\"=\"udp\"\n";
    // Headless, as on a machine without a display; the program picks the offscreen platform.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    // These calls change the benchmark process's own environment, which the child inherits through
    // fork and execv; they remain set after this method returns.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    setenv("ZEMBRIK_TURN_PROBE", "1", 1);
    logPath = work + "/zb2.log";
    pid = Spawn(buildDir + "/src/app/zembrik", {}, work, OutputPath());
    // Readiness is the UDP port's line, e.g. "Ready using port 40001 udp" when udpPort is 40001.
    WaitForText(logPath, "Ready using port " + std::to_string(udpPort) + " udp");
}

void FloodTarget::StartBareLoop(const std::string& buildDir) {
    logPath = scratch + "/bare.log";
    // The log file exists and is empty before the child starts, so a LogTail can open it and
    // follow it from its first line.
    std::ofstream(logPath).flush();  // followed from its start
    pid = Spawn(buildDir + "/bench/accept/bare_accept_loop",
                {"--port", std::to_string(tcpPort), "--log", logPath}, scratch, OutputPath());
    // bare_accept_loop prints "port P" only after listen succeeded, so that text means connections
    // can be made.
    WaitForText(OutputPath(), "port ");
}

// Rereads the whole file every 20 ms; the deadline is checked only after a failed search, so text
// already present returns at once.
void FloodTarget::WaitForText(const std::string& file, const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadWhole(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the target did not come up: no \"" + text + "\" in " + file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
