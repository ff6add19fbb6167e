// The chat-client link's client against real servers: the chat stub as a separate process, and
// small scripted servers on a thread where a test needs a server that misbehaves.
#include "platform/DdeClient.h"
#include "platform/DdeProtocol.h"
#include "platform/DdeSocket.h"
#include "platform/RuntimeDir.h"

#include "platform/ChatStubProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using platform::DdeClock;
using platform::DdeConversation;
using platform::DdeSocket;
using namespace std::chrono_literals;

namespace {

// Waits a bounded time for a file that another process writes.
bool WaitForFile(const std::string& path) {
    // Polls up to 100 times at 50 ms, so a file another process writes gets about five seconds to
    // appear; the last check runs after the loop, so a file that appears during the final sleep
    // still counts.
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return std::filesystem::exists(path);
}

// Prepends a sh shebang and makes the file executable by its owner, so the result can be started
// directly as a program by path.
void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
}

// A server that answers the first conversation's topic and request with fixed bytes, whatever
// they were, and then closes it; with no bytes it closes the conversation as soon as its first
// line has arrived (closing before that would race the client's own first write).
class ScriptedServer {
  public:
    // Listens before the worker starts, so a client that connects right after construction finds a
    // socket. The worker accepts one connection, reads the opening line and, if a reply is set,
    // waits for the request line before sending the reply bytes unchanged.
    ScriptedServer(const std::string& path, std::string reply)
        : listener(platform::ListenDdeSocket(path)), reply(std::move(reply)) {
        EXPECT_TRUE(listener.IsOpen()) << "cannot listen on " << path;
        worker = std::thread([this] {
            // One ten-second deadline bounds the accept and both reads, so the worker ends even
            // when no client ever connects, and Finish cannot wait forever.
            const auto deadline = DdeClock::now() + 10s;
            DdeSocket client = platform::AcceptDdeSocket(listener, deadline);
            const bool begun = client.ReadLine(deadline).has_value();
            // Inside the constructor, plain `reply` would name the moved-from parameter, not the
            // member, hence `this->reply`. With an empty reply the second read is skipped by the
            // short-circuit, so the worker ends right after the first line.
            if (!this->reply.empty() && begun && client.ReadLine(deadline)) {
                client.Send(this->reply, deadline);
            }
        });
    }
    // The join must happen here: a std::thread that is still joinable when destroyed calls
    // std::terminate.
    ~ScriptedServer() { Finish(); }
    // Lets a test wait until the scripted exchange is over; a second call, such as the
    // destructor's, does nothing because the thread is no longer joinable.
    void Finish() {
        if (worker.joinable()) {
            worker.join();
        }
    }

  private:
    // Declared before worker, and the thread is only assigned in the constructor body, so listener
    // and reply are already set up when the lambda runs.
    DdeSocket listener;
    std::string reply;
    std::thread worker;
};

// Members initialize in declaration order: runtime, then the environment pointing at it, then the
// socket directory inside it, then the conversation. This means the conversation only exists once
// XDG_RUNTIME_DIR names the test's own directory.
class DdeClientTest : public ::testing::Test {
  protected:
    // The socket directory is made before each test, so servers and scripted sockets can be placed
    // in it directly.
    DdeClientTest() { EXPECT_TRUE(platform::MakePrivateDir(socketDir)); }

    // Joins without any checking; tests use this both for expected paths and to place sockets on
    // purpose, including the nested "a/b".
    std::string SocketPath(const std::string& service) const { return socketDir + "/" + service; }

    TempDir runtime;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    std::string socketDir = runtime.File("zembrik-dde");
    DdeConversation conversation;
};

// Gives nullopt both when the open fails and when the request goes unanswered. Closing after each
// request makes every call start a fresh conversation.
std::optional<std::string> RequestOnce(DdeConversation& conversation, const std::string& service,
                                       const std::string& topic, const std::string& item) {
    if (!conversation.Open(service, topic)) {
        return std::nullopt;
    }
    std::optional<std::string> answer = conversation.Request(item);
    conversation.Close();
    return answer;
}

// The ASSERT inside a helper returns only from the helper, so a failed open records a failure but
// the calling loop goes on. The item "\"\"" is the quoted empty item used throughout.
void PokeOnce(DdeConversation& conversation, const std::string& service, const std::string& topic,
              const std::string& text) {
    ASSERT_TRUE(conversation.Open(service, topic));
    conversation.Poke("\"\"", text);
    conversation.Close();
}

}  // namespace

// The NUL case is built with an explicit length of 10, so the NUL stays inside the field; the
// escaping must keep every text on one line and return it unchanged.
TEST(DdeProtocol, FieldsSurviveEscapingAndStayOnOneLine) {
    const std::vector<std::string> texts = {"",
                                            "plain text",
                                            "tab\there",
                                            "new\nline",
                                            "cr\rlf",
                                            "back\\slash",
                                            "\\t is not a tab",
                                            "ends in \\",
                                            "\t\n\r\\\\",
                                            std::string("nul\0inside", 10),
                                            "\xff\xfe 8-bit"};
    for (const std::string& text : texts) {
        const std::string line = platform::ComposeDdeLine({"POKE", "item\t2", text});
        // The composed line must hold exactly one newline, as its last byte; the split below drops
        // that byte.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << text;
        EXPECT_EQ(line.find('\r'), std::string::npos) << text;
        const std::vector<std::string> fields =
            platform::SplitDdeLine(std::string_view(line).substr(0, line.size() - 1));
        EXPECT_EQ(fields, (std::vector<std::string>{"POKE", "item\t2", text})) << text;
    }
}

// An unknown escape such as \x and a lone trailing backslash stay as written. In "\\\\n" the
// escaped backslash is consumed first, so the n that follows is not read as an escape: the result
// is backslash, n.
TEST(DdeProtocol, UnknownEscapesAreKeptAsTheyStand) {
    EXPECT_EQ(platform::UnescapeDdeField("a\\xb"), "a\\xb");
    EXPECT_EQ(platform::UnescapeDdeField("end\\"), "end\\");
    EXPECT_EQ(platform::UnescapeDdeField("\\\\n"), "\\n");
}

// Valid names become lowercase file names in the socket directory, so "MiRC" gives the same path
// as "mirc". Names that are empty, dots, contain slashes, spaces, a newline or non-ASCII bytes, or
// are too long, give no path.
TEST_F(DdeClientTest, ServiceNamesAreFileNamesInsideTheSocketDirectory) {
    struct Case {
        std::string service;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"mirc", SocketPath("mirc")},
        {"MiRC", SocketPath("mirc")},
        {"chat.bridge_2-x", SocketPath("chat.bridge_2-x")},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"../x", std::nullopt},
        {"a/b", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"a b", std::nullopt},
        {"mirc\n", std::nullopt},
        {"m\xc3\xa4rc", std::nullopt},
        {std::string(300, 'a'), std::nullopt},
        // Valid letters, but too long for a local socket address in this directory.
        {std::string(120, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::DdeSocketPath(c.service), c.path) << c.service;
    }
}

// Each invalid name must neither connect to a listening socket where it would lead as a path, nor
// start the service app. The accepts with short deadlines show that no connection arrived, and the
// extra 200 ms gives a wrongly started program time to leave its mark.
TEST_F(DdeClientTest, InvalidServiceNamesReachNoServerAndStartNothing) {
    // Servers where a name taken as a path would lead: outside the socket directory, and in a
    // subdirectory of it.
    std::filesystem::create_directory(SocketPath("a"));
    DdeSocket outside = platform::ListenDdeSocket(runtime.File("x"));
    DdeSocket nested = platform::ListenDdeSocket(SocketPath("a/b"));
    ASSERT_TRUE(outside.IsOpen());
    ASSERT_TRUE(nested.IsOpen());
    // Touches "started" next to itself, so any launch of the app leaves a file behind.
    WriteScript(runtime.File("starter"), "touch \"$(dirname \"$0\")/started\"\n");
    conversation.SetServiceApp(runtime.File("starter"));

    for (const std::string& service :
         std::vector<std::string>{"../x", "a/b", "", std::string(300, 'a')}) {
        EXPECT_FALSE(conversation.Open(service, "command")) << service;
    }
    EXPECT_FALSE(platform::AcceptDdeSocket(outside, DdeClock::now() + 200ms).IsOpen());
    EXPECT_FALSE(platform::AcceptDdeSocket(nested, DdeClock::now() + 200ms).IsOpen());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(runtime.File("started")));
}

// The stub itself must refuse a path-like service name: it exits nonzero within ten seconds and
// creates neither the file outside the socket directory nor the subdirectory "a".
TEST_F(DdeClientTest, ChatStubRefusesAnInvalidServiceNameAndCreatesNoFile) {
    for (const QString service : {"../x", "a/b"}) {
        QProcess stub;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
        stub.setProcessEnvironment(environment);
        stub.start(QString::fromStdString(ChatStubProcess::ProgramPath()), {"--service", service});
        ASSERT_TRUE(stub.waitForFinished(10000));
        EXPECT_NE(stub.exitCode(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(runtime.File("x")));
    EXPECT_FALSE(std::filesystem::exists(SocketPath("a")));
}

// The listener made and dropped in the inner block leaves its socket file behind, as the ASSERT
// confirms. So "gone" tests connecting to a file that has no listener, and "absent" tests a path
// with nothing at all.
TEST_F(DdeClientTest, AMissingServiceFailsAtOnce) {
    // No socket at all, and a socket file left behind by a server that is gone.
    { DdeSocket gone = platform::ListenDdeSocket(SocketPath("gone")); }
    ASSERT_TRUE(std::filesystem::exists(SocketPath("gone")));
    for (const std::string service : {"absent", "gone"}) {
        const auto started = DdeClock::now();
        EXPECT_FALSE(conversation.Open(service, "command")) << service;
        // After a failed open, the request gives nothing and the poke is dropped. The two-second
        // bound shows that none of this waits for a timeout.
        EXPECT_FALSE(conversation.Request("\"\"").has_value());
        conversation.Poke("\"\"", "dropped");
        EXPECT_LT(DdeClock::now() - started, 2s) << service;
    }
}

// The stub shows control bytes as escapes, so a newline cannot forge a second command line. A
// backslash is doubled, ESC and DEL appear as \x1b and \x7f, a NUL ends the text ("cut"), and an
// empty text leaves the line ending in a space.
TEST_F(DdeClientTest, PokesArriveInOrderAndAreShownSafely) {
    ChatStubProcess stub(runtime.Path(), {"--service", "mirc"});
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"/echo -s hello", "/echo -s hello"},
        {"tab\there", "tab\\there"},
        {"forged\nPOKE command \"\" /nuke", "forged\\nPOKE command \"\" /nuke"},
        {"back\\slash\r", "back\\\\slash\\r"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {std::string("cut\0here", 8), "cut"},
        {"", ""},
    };
    for (const Case& c : cases) {
        PokeOnce(conversation, "mirc", "command", c.text);
    }
    // The size check is an ASSERT because the loop below indexes pokes by position.
    const std::vector<std::string>& pokes = stub.WaitForPokes(cases.size());
    ASSERT_EQ(pokes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(pokes[i], "POKE command \"\" " + cases[i].shown);
    }
}

// Each poke uses its own connection, opened and closed in turn, so arrival order has to hold
// across 200 separate conversations.
TEST_F(DdeClientTest, ManyPokesInQuickSuccessionAllArriveInOrder) {
    ChatStubProcess stub(runtime.Path(), {"--service", "mirc"});
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        PokeOnce(conversation, "mirc", "command", "/nuke " + std::to_string(i));
        expected.push_back("POKE command \"\" /nuke " + std::to_string(i));
    }
    EXPECT_EQ(stub.WaitForPokes(expected.size()), expected);
}

// Answers are given as topic=text or topic:item=text. The topic matches regardless of case, the
// multi-line motd with a tab and backslash comes back whole, and an unknown item or topic gives
// nullopt.
TEST_F(DdeClientTest, RequestsAreAnsweredByTopicAndItem) {
    ChatStubProcess stub(runtime.Path(),
                         {"--answer", "version=mIRC 5.31", "--answer", "users:#zembrik=alice bob",
                          "--answer", "motd=two\nlines\tand\\more"});
    EXPECT_EQ(RequestOnce(conversation, "mirc", "version", "\"\""), "mIRC 5.31");
    EXPECT_EQ(RequestOnce(conversation, "mirc", "VERSION", "\"\""), "mIRC 5.31");
    EXPECT_EQ(RequestOnce(conversation, "mirc", "motd", "\"\""), "two\nlines\tand\\more");
    EXPECT_EQ(RequestOnce(conversation, "mirc", "users", "#zembrik"), "alice bob");
    EXPECT_EQ(RequestOnce(conversation, "mirc", "users", "#other"), std::nullopt);
    EXPECT_EQ(RequestOnce(conversation, "mirc", "nickname", "\"\""), std::nullopt);
}

// Pokes and requests are interleaved on one open conversation; both pokes arrive in order and each
// request is answered.
TEST_F(DdeClientTest, OneConversationCarriesSeveralRequestsAndPokes) {
    ChatStubProcess stub(runtime.Path(), {"--answer", "command=done"});
    ASSERT_TRUE(conversation.Open("mirc", "command"));
    conversation.Poke("\"\"", "/first");
    EXPECT_EQ(conversation.Request("\"\""), "done");
    conversation.Poke("\"\"", "/second");
    EXPECT_EQ(conversation.Request("\"\""), "done");
    conversation.Close();
    EXPECT_EQ(stub.WaitForPokes(2),
              (std::vector<std::string>{"POKE command \"\" /first", "POKE command \"\" /second"}));
}

// With --refuse, a configured answer is still withheld and the poke is not shown; waiting half a
// second for one poke finds none.
TEST_F(DdeClientTest, ARefusedTopicGivesNoAnswerAndDropsPokes) {
    ChatStubProcess stub(runtime.Path(), {"--refuse", "--answer", "version=mIRC 5.31"});
    EXPECT_EQ(RequestOnce(conversation, "mirc", "version", "\"\""), std::nullopt);
    PokeOnce(conversation, "mirc", "command", "/not shown");
    EXPECT_TRUE(stub.WaitForPokes(1, 500ms).empty());
}

// A 300 ms delay stays within the request timeout, so the late answer is still accepted.
TEST_F(DdeClientTest, ASlowAnswerWithinTheTimeoutArrives) {
    ChatStubProcess stub(runtime.Path(), {"--delay-ms", "300", "--answer", "version=late"});
    EXPECT_EQ(RequestOnce(conversation, "mirc", "version", "\"\""), "late");
}

// In the answers file, the comment and blank lines are skipped, the one-megabyte answer arrives
// whole, and "a\\nb" is unescaped to a real newline.
TEST_F(DdeClientTest, AnswersFromAFileIncludingAMegabyte) {
    const std::string megabyte(1 << 20, 'x');
    WriteFile(runtime.File("answers"), "# comment\n\nversion=" + megabyte + "\nmotd=a\\nb\n");
    ChatStubProcess stub(runtime.Path(),
                         {"--answers", QString::fromStdString(runtime.File("answers"))});
    EXPECT_EQ(RequestOnce(conversation, "mirc", "version", "\"\""), megabyte);
    EXPECT_EQ(RequestOnce(conversation, "mirc", "motd", "\"\""), "a\nb");
}

// Only "OK" followed by a DATA line with exactly one field, ended by a newline, gives an answer.
// CR LF endings are accepted, a NUL cuts the text, escapes are undone, and a line longer than
// ddeMaxLineBytes gives nothing.
TEST_F(DdeClientTest, MisbehavingServersGiveNoAnswer) {
    struct Case {
        std::string name;
        std::string reply;
        std::optional<std::string> answer;
    };
    const std::string megabyte(1 << 20, 'y');
    const std::vector<Case> cases = {
        {"closes after the first line", "", std::nullopt},
        {"garbage instead of OK", "HELLO\nDATA\tx\n", std::nullopt},
        {"garbage instead of DATA", "OK\nWHAT\n", std::nullopt},
        {"DATA with a third field", "OK\nDATA\ta\tb\n", std::nullopt},
        {"unfinished line", "OK\nDATA\tpartial", std::nullopt},
        {"ERR", "OK\nERR\n", std::nullopt},
        {"endless line", "OK\nDATA\t" + std::string(platform::ddeMaxLineBytes + 1, 'z'),
         std::nullopt},
        {"escapes", "OK\nDATA\ta\\tb\\\\c\\n\n", "a\tb\\c\n"},
        {"CR LF line ends", "OK\r\nDATA\tx\r\n", "x"},
        {"NUL ends the text", std::string("OK\nDATA\tab\0cd\n", 14), "ab"},
        {"8-bit bytes", "OK\nDATA\t\xff\xfe\x01\n", "\xff\xfe\x01"},
        {"a megabyte", "OK\nDATA\t" + megabyte + "\n", megabyte},
    };
    for (const Case& c : cases) {
        // The server is destroyed at the end of each iteration, joining its worker, before the
        // next case listens on the same path.
        ScriptedServer server(SocketPath("odd"), c.reply);
        const std::optional<std::string> answer =
            RequestOnce(conversation, "odd", "version", "\"\"");
        EXPECT_EQ(answer.has_value(), c.answer.has_value()) << c.name;
        if (answer && c.answer) {
            EXPECT_TRUE(*answer == *c.answer) << c.name;  // no megabyte in the failure text
        }
    }
}

// The open succeeds because the server reads the opening line before it closes. After Finish the
// peer is gone for certain, so both pokes meet a closed socket, and the conversation ends up
// closed.
TEST_F(DdeClientTest, APokeToAServerThatHasClosedIsDroppedQuietly) {
    ScriptedServer server(SocketPath("gone"), "");
    ASSERT_TRUE(conversation.Open("gone", "command"));
    server.Finish();  // the server has accepted and closed the conversation
    conversation.Poke("\"\"", "/nobody listens");  // no SIGPIPE, nothing raised
    conversation.Poke("\"\"", "/still nobody");
    EXPECT_FALSE(conversation.IsOpen());
}

// The silent stub never reads. A small poke fits in the socket buffer and returns at once, but
// eight megabytes cannot, so the poke is bounded only by pokeTimeout plus a margin for scheduling.
TEST_F(DdeClientTest, AServerThatNeverReadsDoesNotHoldAPoke) {
    ChatStubProcess stub(runtime.Path(), {"--silent"});
    auto started = DdeClock::now();
    PokeOnce(conversation, "mirc", "command", "/small");
    EXPECT_LT(DdeClock::now() - started, 500ms);
    // Far more than a socket buffer holds: waits at most the poke's bound, then gives up.
    started = DdeClock::now();
    PokeOnce(conversation, "mirc", "command", std::string(8 << 20, 'p'));
    EXPECT_LT(DdeClock::now() - started, DdeConversation::pokeTimeout + 2s);
}

// The request waits the full requestTimeout, with 100 ms of slack below for clock granularity and
// 5 s above.
TEST_F(DdeClientTest, AServerThatNeverAnswersGivesNothingAfterTheTimeout) {
    ChatStubProcess stub(runtime.Path(), {"--silent"});
    const auto started = DdeClock::now();
    EXPECT_EQ(RequestOnce(conversation, "mirc", "version", "\"\""), std::nullopt);
    const auto waited = DdeClock::now() - started;
    EXPECT_GE(waited, DdeConversation::requestTimeout - 100ms);
    EXPECT_LT(waited, DdeConversation::requestTimeout + 5s);
}

TEST_F(DdeClientTest, AServiceAppIsStartedWhenNoServerAnswers) {
    conversation.SetServiceApp("\"" + ChatStubProcess::ProgramPath() +
                               "\" --service late --conversations 1 --answer \"version=started "
                               "on demand\"");
    // No server listens on "late", so the open starts the service app and succeeds only once the
    // started stub serves; the request then reaches it.
    EXPECT_EQ(RequestOnce(conversation, "late", "version", "\"\""), "started on demand");
    // Should the stub have missed its one conversation, this one lets it end.
    platform::ConnectDdeSocket(SocketPath("late"));
}

// The expected output shows how the command line is split: by spaces, with double quotes grouping
// words and single quotes kept as literal characters, and with no substitution. The script writes
// ran.tmp and renames it, so WaitForFile never sees half-written output.
TEST_F(DdeClientTest, TheServiceAppRunsWithoutAShell) {
    // Through a shell, the ";" would end the program name and run "touch .../pwned".
    WriteScript(runtime.File("starter;touch"),
                "printf '%s|' \"$@\" > \"$(dirname \"$0\")/ran.tmp\"\n"
                "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n");
    conversation.SetServiceApp(runtime.File("starter;touch") + " " + runtime.File("pwned") +
                               " '$(id)' \"two words\"");
    // The open still fails because the script never serves; it matters here only that the program
    // ran.
    EXPECT_FALSE(conversation.Open("absent", "command"));
    ASSERT_TRUE(WaitForFile(runtime.File("ran")));
    EXPECT_EQ(ReadFile(runtime.File("ran")), runtime.File("pwned") + "|'$(id)'|two words|");
    EXPECT_FALSE(std::filesystem::exists(runtime.File("pwned")));
}

// With no service app set, the service name is looked up on PATH, with bin placed first, and
// started with the topic as its only argument; $0 shows the full path that was found.
TEST_F(DdeClientTest, WithoutAServiceAppTheServiceIsStartedWithTheTopic) {
    TempDir bin;
    WriteScript(bin.File("mybridge"),
                "printf '%s|' \"$0\" \"$@\" > \"$(dirname \"$0\")/ran.tmp\"\n"
                "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n");
    ScopedEnv path("PATH", bin.Path() + ":" + std::getenv("PATH"));
    EXPECT_FALSE(conversation.Open("mybridge", "command"));
    ASSERT_TRUE(WaitForFile(bin.File("ran")));
    EXPECT_EQ(ReadFile(bin.File("ran")), bin.File("mybridge") + "|command|");
}
