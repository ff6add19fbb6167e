// Open sends the topic and returns without reading the server's answer: a conversation's lines
// are handled in order, so a server that refuses the topic simply ignores what follows, and a
// poke to a server that accepts but never answers cannot hold the caller.
#include "platform/DdeClient.h"

#include "platform/DdeProtocol.h"

#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr auto connectRetryPause = std::chrono::milliseconds(50);

std::string UpToFirstNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace

bool DdeConversation::Open(const std::string& service, const std::string& topic,
                           StartWait startWait) {
    Close();
    const std::optional<std::string> path = DdeSocketPath(service);
    if (!path) {
        return false;
    }
    if (!ConnectWithin(*path, std::chrono::milliseconds(0)) &&
        !(StartService(service, topic) && startWait == StartWait::wait &&
          ConnectWithin(*path, serviceStartWait))) {
        return false;
    }
    topicAnswerUnread = true;
    if (!socket.Send(ComposeDdeLine({"CONNECT", topic}), DdeClock::now() + pokeTimeout)) {
        Close();
    }
    return IsOpen();
}

bool DdeConversation::StartService(const std::string& service, const std::string& topic) {
    return serviceStart.StartIfDue(serviceApp.empty() ? service + " " + topic : serviceApp);
}

bool DdeConversation::ConnectWithin(const std::string& path, std::chrono::milliseconds patience) {
    const DdeDeadline deadline = DdeClock::now() + patience;
    for (;;) {
        socket = ConnectDdeSocket(path);
        if (socket.IsOpen() || DdeClock::now() >= deadline) {
            return socket.IsOpen();
        }
        std::this_thread::sleep_for(connectRetryPause);
    }
}

void DdeConversation::Poke(const std::string& item, const std::string& text) {
    // A line cut short by the deadline is followed by the close, so the server never takes
    // half a text for a whole one.
    if (IsOpen() && !socket.Send(ComposeDdeLine({"POKE", item, UpToFirstNul(text)}),
                                 DdeClock::now() + pokeTimeout)) {
        Close();
    }
}

std::optional<std::string> DdeConversation::Request(const std::string& item) {
    if (!IsOpen()) {
        return std::nullopt;
    }
    const DdeDeadline deadline = DdeClock::now() + requestTimeout;
    if (!socket.Send(ComposeDdeLine({"REQUEST", item}), deadline) || !TopicAccepted(deadline)) {
        Close();
        return std::nullopt;
    }
    const std::optional<std::string> line = socket.ReadLine(deadline);
    const std::vector<std::string> fields = line ? SplitDdeLine(*line) : std::vector<std::string>{};
    if (fields.size() == 2 && fields[0] == "DATA") {
        return UpToFirstNul(fields[1]);
    }
    if (fields != std::vector<std::string>{"ERR"}) {
        Close();  // out of step with the server: nothing more on this conversation can be trusted
    }
    return std::nullopt;
}

bool DdeConversation::TopicAccepted(DdeDeadline deadline) {
    if (!topicAnswerUnread) {
        return true;
    }
    topicAnswerUnread = false;
    return socket.ReadLine(deadline) == "OK";
}

void DdeConversation::Close() {
    socket.Close();
    topicAnswerUnread = false;
}

}  // namespace platform
