// The built program watching free high ports for end-to-end tests: the settings file is seeded
// with the ports, their options and the ignore fragments, reverse look-ups are answered from a
// hosts file of the test (ZEMBRIK_HOSTS), and Start waits until every listener has reported.
#pragma once

#include "e2e/ZembrikProcess.h"

#include <chrono>
#include <string>
#include <vector>

struct WatchedPort {
    int port = 0;
    std::string protocol = "tcp";
    bool disable = false;
    int disablesecs = 60;
};

struct WatchSetup {
    std::vector<WatchedPort> ports;
    bool killportscan = false;
    // The port-scan guard's sender rule: ports within seconds; the program's defaults.
    int scanports = 3;
    int scanseconds = 60;
    // Datagrams and probes, whose sender may be forged, feed the port-scan guard too.
    bool scanunproven = false;
    // Off unless a test is about stealth scans: watching them needs CAP_NET_RAW, and without it
    // the program says so in the log, which tests run as a normal user must not depend on.
    bool stealthscans = false;
    std::vector<std::string> fragments;
    // Lines of the hosts file: "address name", where name "-" means no name.
    std::vector<std::string> hosts = {"127.0.0.1 -"};
};

// The settings file for the setup, in the registry text format.
std::string SettingsText(const WatchSetup& setup);

class WatchedProgram {
  public:
    explicit WatchedProgram(const WatchSetup& setup);

    // Starts the program and waits for one start-up line per watched port.
    bool Start();
    // The messages logged since start-up, without their stamps.
    std::vector<std::string> NewMessages() const;
    // Waits until the messages since start-up hold count lines equal to message.
    bool WaitForMessages(const std::string& message, int count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

    ZembrikProcess process;

  private:
    std::size_t startLines = 0;
    std::size_t portCount;
};

// The messages without the notes of a UDP receive buffer granted smaller than asked for: they
// depend on the machine (net.core.rmem_max) and on the user's privilege.
std::vector<std::string> WithoutBufferNotes(std::vector<std::string> messages);
// True when the line carries the log's stamp for the C locale and UTC.
bool HasLogStamp(const std::string& line);
