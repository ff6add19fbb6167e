// The program under flood, started in a scratch directory of its own: Zembrik itself, headless,
// with a settings file that watches one TCP and one UDP port with the default reactions; or the
// bare accept-and-log loop of bench/accept, the reference. Stopped with SIGTERM at the end.
// Zembrik's window can be left hidden in the tray (runminimized and usesystray), so that the
// cost of drawing the log window can be told from the rest, or shown minimised (runminimized
// alone); the events file can be switched on. Zembrik reports its longest event-loop turns
// (ZEMBRIK_TURN_PROBE) to its output file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

class FloodTarget {
  public:
    enum class Kind { Zembrik, BareLoop };
    enum class Window { Shown, Hidden, Minimized };
    struct Setup {
        Window window = Window::Shown;
        bool eventsFile = false;
        // Where Zembrik keeps its attack history; empty: in the scratch directory, removed with
        // it. "off" keeps none.
        std::string historyFile;
    };

    FloodTarget(Kind kind, const std::string& buildDir, Setup setup);
    ~FloodTarget();
    FloodTarget(const FloodTarget&) = delete;
    FloodTarget& operator=(const FloodTarget&) = delete;

    std::uint16_t TcpPort() const { return tcpPort; }
    std::uint16_t UdpPort() const { return udpPort; }
    const std::string& LogPath() const { return logPath; }
    // What the line of one reported TCP connection or datagram contains.
    std::string TcpLinePattern() const;
    std::string UdpLinePattern() const;
    pid_t Pid() const { return pid; }
    // Where the program's standard output and error go.
    std::string OutputPath() const { return scratch + "/output"; }

  private:
    // Ends the program and removes the scratch directory.
    void Stop();
    void StartZembrik(const std::string& buildDir, Setup setup);
    void StartBareLoop(const std::string& buildDir);
    // Waits until the file holds the text; throws after 10 s.
    void WaitForText(const std::string& file, const std::string& text) const;

    Kind kind;
    std::string scratch;
    std::string logPath;
    std::uint16_t tcpPort = 0;
    std::uint16_t udpPort = 0;
    pid_t pid = -1;
};
