// The link to a running chat client (mIRC, or a bridge to another client): sends it commands
// and asks it for its state over the chat-client link. Every operation holds its own short
// conversation with the client's service, one topic per kind of request; an empty service name
// means there is no link, and then nothing at all is sent.
#pragma once

#include "platform/DdeClient.h"

#include <cstdint>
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

  private:
    platform::DdeConversation DdeClient;
    std::string serviceName;
};
