// A client conversation with a chat client over the chat-client link: the stand-in for the
// Windows DDE client library. A conversation is one connection to the service's socket in the
// private runtime directory: open it with a topic, poke and request items, close it. A service
// that is not there fails at once and silently, and no call waits on a server for more than a
// bounded time, so the GUI thread can use it directly. Texts are zero-terminated, as DDE's text
// format is: a text ends at its first NUL byte.
#pragma once

#include "platform/DdeServiceStart.h"
#include "platform/DdeSocket.h"

#include <chrono>
#include <optional>
#include <string>

namespace platform {

class DdeConversation {
  public:
    // A request gives up when the whole exchange has not finished within this time.
    static constexpr std::chrono::milliseconds requestTimeout{10000};
    // A poke waits only when the socket's buffer is full (a very long text to a server that
    // does not read), and then at most this long; the rest of the text is dropped.
    static constexpr std::chrono::milliseconds pokeTimeout{1000};
    // How long a server started by Open is given to start listening.
    static constexpr std::chrono::milliseconds serviceStartWait = DdeServiceStart::serveWait;

    // Whether Open, having started the service's program, waits for its server.
    enum class StartWait { wait, noWait };

    DdeConversation() = default;
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;

    // The command line started when no server answers an Open; empty (the default) starts the
    // service name with the topic as its argument. Split into an argument vector (double
    // quotes group words), the program found on PATH, never run through a shell.
    void SetServiceApp(const std::string& commandLine) { serviceApp = commandLine; }

    // Closes any open conversation, then connects to the service and announces the topic. When
    // no server answers, starts the service's command line when a start is due (see
    // DdeServiceStart) and, when that starts and startWait says so, gives the server
    // serviceStartWait to appear. Does not wait for the server's answer to the topic: a poke
    // never waits for one, and the first Request reads it. False when there is no connection
    // (an invalid service name never connects and starts nothing).
    bool Open(const std::string& service, const std::string& topic,
              StartWait startWait = StartWait::wait);
    // A program started for the service may still begin to serve it.
    bool ServiceStartAwaited() const { return serviceStart.Awaited(); }

    // Sends the text for the item without waiting for any answer; the outcome is not reported.
    void Poke(const std::string& item, const std::string& text);

    // The server's text for the item; nothing when the topic was refused, the server answers
    // ERR or something unreadable, or requestTimeout passes. A failure closes the conversation.
    std::optional<std::string> Request(const std::string& item);

    void Close();
    bool IsOpen() const { return socket.IsOpen(); }

  private:
    bool StartService(const std::string& service, const std::string& topic);
    bool ConnectWithin(const std::string& path, std::chrono::milliseconds patience);
    bool TopicAccepted(DdeDeadline deadline);

    std::string serviceApp;
    DdeServiceStart serviceStart;
    DdeSocket socket;
    bool topicAnswerUnread = false;
};

}  // namespace platform
