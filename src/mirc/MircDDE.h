// The link to a running chat client (mIRC, or a bridge to another client): sends it commands
// and asks it for its state over the chat-client link. Every operation holds its own short
// conversation with the client's service, one topic per kind of request; an empty service name
// means there is no link, and then nothing at all is sent. Commands never wait for a chat client
// that is being started: they are held, in order, until it serves the link or is given up.
#pragma once

#include "platform/DdeClient.h"

#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A text that should have been a number was not.
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TMircDDE {
  public:
    explicit TMircDDE(const std::string& serviceName);
    virtual ~TMircDDE() = default;
    TMircDDE(const TMircDDE&) = delete;
    TMircDDE& operator=(const TMircDDE&) = delete;

    // The chat client's text for the item of a topic; nothing without a link or an answer.
    virtual std::optional<std::string> Request(const std::string& topic, const std::string& item);
    // Has the chat client run a command, such as "/echo -s text"; never waits for it.
    virtual void SendCommand(const std::string& command);

    // Sends data for the item of a topic; never waits. When no chat client serves the link, its
    // program is started (at most once a minute) and the data held, with what follows, until
    // it serves, for at most DdeServiceStart::serveWait; then the held data is dropped and the
    // link said to be unreachable.
    void Poke(const std::string& topic, const std::string& item, const std::string& data);
    // Asks the chat client to connect to a server, joining the channel.
    void SetConnect(const std::string& server, std::uint16_t port, const std::string& channel,
                    bool activate);

    // The answer, empty when there is none.
    std::string RequestStr(const std::string& topic, const std::string& item);
    // The answer cut at every blank: consecutive blanks give empty items, a trailing blank no
    // extra item; no items when there is no answer.
    std::vector<std::string> RequestList(const std::string& topic, const std::string& item);

    // True when the chat client tells its version.
    bool TestConnection();
    // The version as a number, "mIRC 5.31" giving 5310; 0 when there is none.
    int GetVersionNr();
    // The channels joined, each starting at its "#" (mode prefixes such as "@" removed).
    std::vector<std::string> GetChannels();
    // The users of a channel; an empty channel name gives none without asking.
    std::vector<std::string> GetUsers(const std::string& channel);

    std::string GetVersion();
    std::string GetNickname();
    std::string GetServer();
    std::string GetServerPort();
    // The port as a number; raises EConvertError when the answer is no number (or none).
    int GetPort();
    std::string GetConnected();
    std::string GetExename();
    std::string GetInifile();

    // Takes effect from the next operation.
    void SetDDEService(const std::string& name) { serviceName = name; }
    // The command line started when the chat client is not running; see DdeConversation.
    void SetServiceApp(const std::string& path) { DdeClient.SetServiceApp(path); }

    // Where to say, once until it works again, that the chat client cannot be reached.
    void SetProblemReport(std::function<void(const std::string& problem)> report) {
        problemReport = std::move(report);
    }

    // Runs every 100 ms while pokes are held for a chat client being started.
    void HeldPokeTimer();
    std::size_t HeldPokes() const { return held.size(); }

    // Pokes held beyond this many are dropped: a flood while the client starts must not grow
    // memory without bound.
    static constexpr std::size_t maxHeldPokes = 256;

  private:
    struct HeldPoke {
        std::string topic;
        std::string item;
        std::string data;
    };

    // Sends one poke to a chat client that serves the link now; false when none does.
    bool PokeNow(const HeldPoke& poke);
    void ReportUnreachable();

    platform::DdeConversation DdeClient;
    std::string serviceName;
    std::deque<HeldPoke> held;
    QTimer heldPokeTimer;
    std::function<void(const std::string& problem)> problemReport;
    bool unreachableReported = false;
};
