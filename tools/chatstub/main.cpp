// zembrik-chatstub: a stand-in chat client for the chat-client link. It serves one service
// name, prints every poke it receives on stdout and answers requests from the answers given on
// its command line (see stubUsage for the options and the output format). The tests start it to
// check what Zembrik sends; users can run it to watch Zembrik's commands, or read it as the
// model for a bridge to their own chat client.
//
// The stub serves one conversation at a time, in the order the clients connected, so pokes
// are printed in the order they were sent. A conversation is: CONNECT with the topic, answered
// OK or ERR; then any number of POKE lines (not answered) and REQUEST lines (answered DATA with
// the text, or ERR); it ends when the client closes its end.
#include "StubOptions.h"

#include "platform/DdeProtocol.h"
#include "platform/DdeSocket.h"
#include "platform/RuntimeDir.h"

#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

using platform::DdeClock;
using platform::DdeSocket;

namespace {

// A client that stops sending frees the stub after this long, and one that does not read its
// answer cannot hold it longer than answerPatience.
constexpr auto conversationPatience = std::chrono::seconds(60);
constexpr auto answerPatience = std::chrono::seconds(10);

// Where the socket lives, for the signal handler to remove it.
char socketPathForSignals[sizeof(sockaddr_un::sun_path)] = {};

void RemoveSocketAndEnd(int signal) {
    ::unlink(socketPathForSignals);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A text from a client, made safe to print on one line of a terminal.
std::string Shown(std::string_view text) {
    std::string shown;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
            shown += platform::EscapeDdeField(std::string_view(&c, 1));
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

void PrintPoke(const std::string& topic, const std::string& item, const std::string& text) {
    std::printf("POKE %s %s %s\n", Shown(topic).c_str(), Shown(item).c_str(), Shown(text).c_str());
    std::fflush(stdout);
}

void Answer(DdeSocket& client, const StubOptions& options, const std::string& line) {
    std::this_thread::sleep_for(options.delay);
    // A client that has gone away does not matter: its remaining lines are still read.
    client.Send(line, DdeClock::now() + answerPatience);
}

void Converse(DdeSocket& client, const StubOptions& options) {
    const auto deadline = [] { return DdeClock::now() + conversationPatience; };
    std::optional<std::string> line = client.ReadLine(deadline());
    if (!line) {
        return;
    }
    std::vector<std::string> fields = platform::SplitDdeLine(*line);
    if (options.refuse || fields.size() != 2 || fields[0] != "CONNECT") {
        Answer(client, options, "ERR\n");
        return;
    }
    const std::string topic = fields[1];
    Answer(client, options, "OK\n");
    while ((line = client.ReadLine(deadline()))) {
        fields = platform::SplitDdeLine(*line);
        if (fields.size() == 3 && fields[0] == "POKE") {
            PrintPoke(topic, fields[1], fields[2]);
        } else if (fields.size() == 2 && fields[0] == "REQUEST") {
            const std::optional<std::string> text = options.AnswerFor(topic, fields[1]);
            Answer(client, options, text ? platform::ComposeDdeLine({"DATA", *text}) : "ERR\n");
        } else {
            Answer(client, options, "ERR\n");
        }
    }
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zembrik-chatstub: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    StubOptions options;
    try {
        options = ParseStubOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zembrik-chatstub: %s (try --help)\n", error.what());
        return 2;
    }
    if (options.help) {
        std::fputs(stubUsage, stdout);
        return 0;
    }

    if (!platform::IsValidDdeServiceName(options.service)) {
        return Fail("\"" + Shown(options.service) +
                    "\" is not a service name: use letters, digits, '.', '_' and '-'");
    }
    const std::optional<std::string> dir = platform::DdeSocketDir();
    if (!dir || !platform::MakePrivateDir(*dir)) {
        return Fail(
            "no private runtime directory: XDG_RUNTIME_DIR (or /tmp/zembrik-UID) must "
            "be a directory of ours with mode 0700");
    }
    const std::optional<std::string> path = platform::DdeSocketPath(options.service);
    if (!path) {
        return Fail("the socket path for \"" + options.service + "\" is too long");
    }
    DdeSocket listener = platform::ListenDdeSocket(*path);
    if (!listener.IsOpen()) {
        return Fail("cannot listen on " + *path + ": " + std::strerror(errno));
    }
    std::strncpy(socketPathForSignals, path->c_str(), sizeof socketPathForSignals - 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, RemoveSocketAndEnd);
    }
    std::fprintf(stderr, "zembrik-chatstub: serving %s on %s\n", options.service.c_str(),
                 path->c_str());
    std::fflush(stderr);

    int status = 0;
    std::vector<DdeSocket> heldOpen;  // --silent: conversations accepted and never read
    for (long served = 0; options.conversations == 0 || served < options.conversations; ++served) {
        DdeSocket client = platform::AcceptDdeSocket(listener);
        if (!client.IsOpen()) {
            status = Fail(std::string("cannot accept a conversation: ") + std::strerror(errno));
            break;
        }
        if (options.silent) {
            heldOpen.push_back(std::move(client));
        } else {
            Converse(client, options);
        }
    }
    ::unlink(path->c_str());
    return status;
}
