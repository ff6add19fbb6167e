// The capture helper as a real process: it refuses malformed requests, a start without its
// socket and a user outside its group; it captures for Zembrik with no capability left, no
// environment and none of the caller's descriptors; it ends with its parent; and with the
// capability on its file it loads nothing the environment names. Tests that need root (to run
// the helper as another user, or to give a copy of it capabilities) skip without it.
#include "sensors/CaptureHelperPath.h"
#include "sensors/CaptureMessages.h"
#include "sensors/HelperPacketWatcher.h"
#include "sensors/TcpSegment.h"
#include "support/FreePort.h"
#include "support/ProcessStatus.h"
#include "support/RawTcpSender.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace capturewire;

const std::string builtHelper = ZEMBRIK_CAPTURE_HELPER_PATH;
const std::string preloadMarker = ZEMBRIK_PRELOAD_MARKER_PATH;
const std::string hostileHelper = ZEMBRIK_HOSTILE_HELPER_PATH;

constexpr gid_t strangersGroup = 4242;  // a group no test process belongs to
constexpr uid_t nobody = 65534;

bool HasProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One run of the helper with a socket on its standard input (or none), started through a
// launcher (setpriv ...) when one is given.
class HelperRun {
  public:
    explicit HelperRun(const std::string& helper, std::vector<std::string> launcher = {},
                       bool withSocket = true) {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        socket = ends[0];
        std::vector<std::string> words = std::move(launcher);
        words.push_back(helper);
        std::vector<char*> arguments;
        for (std::string& word : words) {
            arguments.push_back(word.data());
        }
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (withSocket) {
            posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        const int error =
            posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        EXPECT_EQ(error, 0) << words[0];
        if (error != 0) {
            pid = -1;
        }
    }
    ~HelperRun() {
        close(socket);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool Send(const Bytes& message) const {
        return send(socket, message.data(), message.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(message.size());
    }
    // The next message, or nothing at the end of the conversation or after the time limit.
    std::optional<Bytes> Receive(std::chrono::milliseconds limit = 5s) const {
        pollfd wait{socket, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(limit.count())) != 1) {
            return std::nullopt;
        }
        Bytes message(maxMessageBytes + 1);
        const ssize_t length = recv(socket, message.data(), message.size(), MSG_DONTWAIT);
        if (length <= 0) {
            return std::nullopt;
        }
        message.resize(static_cast<std::size_t>(length));
        return message;
    }
    // The exit status, or -1 when the helper had not ended within the time limit.
    int ExitStatus(std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int socket = -1;
    pid_t pid = -1;
};

// A copy of the built helper in a directory every user may enter, owned by root and the group,
// with the mode and (when given) the capabilities.
std::string InstallCopy(const TempDir& dir, gid_t group, mode_t mode,
                        const std::string& capabilities = "") {
    const std::string copy = dir.File("zembrik-capture");
    std::filesystem::copy_file(builtHelper, copy);
    chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(chown(copy.c_str(), 0, group), 0);
    EXPECT_EQ(chmod(copy.c_str(), mode), 0);
    if (!capabilities.empty()) {
        EXPECT_EQ(std::system(("setcap " + capabilities + " " + copy).c_str()), 0);
    }
    return copy;
}

std::vector<std::string> AsNobody(const std::vector<std::string>& groups = {}) {
    std::vector<std::string> launcher = {"setpriv", "--reuid=" + std::to_string(nobody),
                                         "--regid=" + std::to_string(nobody)};
    if (groups.empty()) {
        launcher.push_back("--clear-groups");
    } else {
        std::string list;
        for (const std::string& group : groups) {
            list += (list.empty() ? "" : ",") + group;
        }
        launcher.push_back("--groups=" + list);
    }
    return launcher;
}

struct Malformed {
    const char* what;
    Bytes request;
};

TEST(CaptureHelper, EndsOnAMalformedRequestWithoutOpeningAnything) {
    Bytes tooLong(maxMessageBytes + 10, 0);
    tooLong[0] = 'P';
    const std::vector<Malformed> requests = {
        {"unknown type", {'X', 0, 0}},
        {"truncated", {'P', 0}},
        {"count and ports disagree", {'P', 0, 2, 0, 80}},
        {"port 0", {'P', 0, 1, 0, 0}},
        {"oversized", tooLong},
        {"a finding sent back",
         Encode(ProbeFinding{.kind = ProbeKind::Fin,
                             .address = *zembrik::IpAddress::Parse("127.0.0.1"),
                             .port = 80,
                             .count = 1})},
    };
    for (const Malformed& request : requests) {
        HelperRun helper(builtHelper);
        ASSERT_TRUE(helper.Send(request.request)) << request.what;
        // Refused before the capture opened: no status comes, only the end.
        EXPECT_EQ(helper.Receive(), std::nullopt) << request.what;
        EXPECT_EQ(helper.ExitStatus(), exitMalformedRequest) << request.what;
    }
}

TEST(CaptureHelper, ALaterMalformedRequestEndsItToo) {
    HelperRun helper(builtHelper);
    ASSERT_TRUE(helper.Send(Encode(WatchPorts{{ReserveFreePort()}})));
    const std::optional<Bytes> status = helper.Receive();
    ASSERT_TRUE(status);
    const std::optional<HelperMessage> decoded = DecodeHelperMessage(*status);
    ASSERT_TRUE(decoded && std::holds_alternative<CaptureStatus>(*decoded));
    if (std::get<CaptureStatus>(*decoded).state != CaptureState::Capturing) {
        GTEST_SKIP() << "the helper cannot capture here (needs CAP_NET_RAW)";
    }
    ASSERT_TRUE(helper.Send({'P', 0, 1, 0}));
    EXPECT_EQ(helper.Receive(), std::nullopt);
    EXPECT_EQ(helper.ExitStatus(), exitMalformedRequest);
}

TEST(CaptureHelper, RunByHandWithoutItsSocketItSaysSoAndEnds) {
    HelperRun helper(builtHelper, {}, false);
    EXPECT_EQ(helper.ExitStatus(), exitNotStartedByZembrik);
}

TEST(CaptureHelper, EndsWhenZembrikClosesItsSocket) {
    HelperRun helper(builtHelper);
    shutdown(helper.socket, SHUT_WR);
    EXPECT_EQ(helper.ExitStatus(), exitDone);
}

TEST(CaptureHelper, EndsWhenItsParentEnds) {
    // The parent is a process of its own that starts the helper and is then killed; the test
    // keeps the socket open, so only the parent's death can end the helper.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    int pidPipe[2];
    ASSERT_EQ(pipe2(pidPipe, O_CLOEXEC), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        char* arguments[] = {const_cast<char*>(builtHelper.c_str()), nullptr};
        char* environment[] = {nullptr};
        pid_t helper = -1;
        if (posix_spawn(&helper, builtHelper.c_str(), &actions, nullptr, arguments, environment) !=
            0) {
            _exit(1);
        }
        [[maybe_unused]] const ssize_t written = write(pidPipe[1], &helper, sizeof helper);
        pause();
        _exit(0);
    }
    close(ends[1]);
    close(pidPipe[1]);
    pid_t helper = -1;
    ASSERT_EQ(read(pidPipe[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    close(pidPipe[0]);
    // Give the helper time to ask for the signal before its parent goes.
    std::this_thread::sleep_for(200ms);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    pollfd wait{ends[0], POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 5000), 1) << "the helper still runs";
    char byte = 0;
    EXPECT_EQ(recv(ends[0], &byte, 1, MSG_DONTWAIT), 0) << "end of the conversation";
    close(ends[0]);
}

TEST(CaptureHelper, RefusesAUserOutsideItsGroup) {
    if (geteuid() != 0 || !HasProgram("setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the helper as another user";
    }
    TempDir dir;
    // Its mode lets anyone run this copy: the helper's own check must refuse the stranger.
    const std::string copy = InstallCopy(dir, strangersGroup, 0755);
    {
        HelperRun helper(copy, AsNobody());
        EXPECT_EQ(helper.ExitStatus(), exitCallerRefused);
    }
    // A member of the group is served: the helper waits for its request.
    {
        HelperRun helper(copy, AsNobody({std::to_string(strangersGroup)}));
        EXPECT_EQ(helper.ExitStatus(500ms), -1);
        shutdown(helper.socket, SHUT_WR);
        EXPECT_EQ(helper.ExitStatus(), exitDone);
    }
    // Installed as the package installs it (mode 0750), the stranger cannot even start it.
    // (Through env, which holds no capability: setpriv itself may still pass the check.)
    chmod(copy.c_str(), 0750);
    std::vector<std::string> launcher = AsNobody();
    launcher.push_back("env");
    HelperRun refused(copy, launcher);
    EXPECT_EQ(refused.ExitStatus(), 126) << "env could not run it";
}

// Findings from the helper as the program receives them.
class Findings {
  public:
    ProbeSource::FindingSink Sink() {
        return [this](const ProbeFinding& finding) {
            std::lock_guard guard(lock);
            found.push_back(finding);
        };
    }
    std::vector<ProbeFinding> Found() {
        std::lock_guard guard(lock);
        return found;
    }

  private:
    std::mutex lock;
    std::vector<ProbeFinding> found;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(CaptureHelper, CapturesForZembrikWithNoCapabilityEnvironmentOrForeignDescriptorLeft) {
    RawTcpSender sender;
    if (!sender.IsOpen()) {
        GTEST_SKIP() << "needs CAP_NET_RAW: " << sender.Failure();
    }
    ScopedEnv planted("QT_PLUGIN_PATH", "/nonexistent/plugins");
    // A descriptor of this process that it forgot to mark close-on-exec.
    const int leaked = open("/dev/null", O_RDONLY);
    Findings findings;
    HelperPacketWatcher watcher(builtHelper, findings.Sink());
    const std::uint16_t port = ReserveFreePort();
    ASSERT_EQ(watcher.Start({port}), "");
    close(leaked);
    const pid_t helper = watcher.HelperPid();
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(ProcessStatusField(helper, set), "0000000000000000") << set;
    }
    EXPECT_EQ(ProcessStatusField(helper, "NoNewPrivs"), "1");
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(helper) + "/environ"), "");
    std::vector<int> open;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(helper) + "/fd")) {
        open.push_back(std::stoi(fd.path().filename()));
    }
    // Its socket, output and error, the capture (a packet socket) and the socket that follows
    // this host's addresses (rtnetlink) only.
    EXPECT_EQ(open.size(), 5u) << testing::PrintToString(open);

    ASSERT_TRUE(sender.Send("127.0.0.3", 33500, "127.0.0.1", port, tcpflag::fin));
    ASSERT_TRUE(WaitFor([&] { return !findings.Found().empty(); }));
    EXPECT_EQ(findings.Found().front(),
              (ProbeFinding{.kind = ProbeKind::Fin,
                            .address = *zembrik::IpAddress::Parse("127.0.0.3"),
                            .port = port,
                            .count = 1,
                            .senderPort = 33500}));

    // The ports change: the helper follows.
    const std::uint16_t other = ReserveFreePort();
    watcher.SetPorts({other});
    ASSERT_TRUE(WaitFor([&] {
        sender.Send("127.0.0.4", 33501, "127.0.0.1", other, 0);
        std::this_thread::sleep_for(50ms);
        return findings.Found().size() > 1;
    }));
    EXPECT_EQ(findings.Found().back(),
              (ProbeFinding{.kind = ProbeKind::Null,
                            .address = *zembrik::IpAddress::Parse("127.0.0.4"),
                            .port = other,
                            .count = 1,
                            .senderPort = 33501}));
    EXPECT_EQ(watcher.DroppedMessages(), 0);
}

TEST(CaptureHelper, ASynFloodComesFoldedWithItsExactCount) {
    RawTcpSender sender;
    if (!sender.IsOpen()) {
        GTEST_SKIP() << "needs CAP_NET_RAW: " << sender.Failure();
    }
    Findings findings;
    const std::uint16_t port = ReserveFreePort();
    // A listener that never accepts: the kernel answers each SYN, the sender never completes.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, SOMAXCONN), 0);
    {
        HelperPacketWatcher watcher(builtHelper, findings.Sink());
        ASSERT_EQ(watcher.Start({port}), "");
        constexpr int sent = 2000;
        for (int i = 0; i < sent; ++i) {
            ASSERT_TRUE(sender.Send("127.0.0.5", static_cast<std::uint16_t>(40000 + i), "127.0.0.1",
                                    port, tcpflag::syn));
        }
        // The raw sender's kernel resets each SYN-ACK: each SYN ends as a half-open probe.
        auto counted = [&] {
            std::int64_t total = 0;
            for (const ProbeFinding& finding : findings.Found()) {
                total += finding.count;
            }
            return total;
        };
        ASSERT_TRUE(WaitFor([&] { return counted() >= sent; }, 15s)) << counted();
        EXPECT_EQ(counted(), sent);
    }
    close(listener);
    EXPECT_LT(findings.Found().size(), 20u) << "a flood is folded into few findings";
}

TEST(CaptureHelper, ZembrikPassesOnlyWellFormedFindingsOfAHelperTakenOver) {
    Findings findings;
    {
        HelperPacketWatcher watcher(hostileHelper, findings.Sink());
        ASSERT_EQ(watcher.Start({8080}), "");
        ASSERT_TRUE(WaitFor([&] { return findings.Found().size() >= 2; }));
        ASSERT_TRUE(WaitFor([&] { return watcher.DroppedMessages() >= 5; }));
        EXPECT_EQ(watcher.DroppedMessages(), 5);
    }
    EXPECT_EQ(findings.Found(),
              (std::vector<ProbeFinding>{
                  {.kind = ProbeKind::Fin, .address = *zembrik::IpAddress::Parse("192.0.2.1"),
                   .port = 8080, .count = 1},
                  {.kind = ProbeKind::Xmas, .address = *zembrik::IpAddress::Parse("2001:db8::1"),
                   .port = 8080, .count = 5},
              }));
}

TEST(CaptureHelper, AnotherCopyNamedByTheEnvironmentIsRunOnlyByAZembrikWithoutPrivilege) {
    ScopedEnv chosen("ZEMBRIK_CAPTURE_HELPER", "/tmp/chosen-by-the-environment");
    if (HoldsAnyCapability()) {
        EXPECT_NE(CaptureHelperPath(), "/tmp/chosen-by-the-environment");
    } else {
        EXPECT_EQ(CaptureHelperPath(), "/tmp/chosen-by-the-environment");
    }
    // The end-to-end stealth tests run an unprivileged Zembrik that heeds it.
}

struct Unusable {
    const char* what;
    std::function<std::string(const TempDir&)> helper;
    const char* said;
};

TEST(CaptureHelper, WithoutAUsableHelperZembrikSaysWhatIsMissingAndHow) {
    const std::vector<Unusable> cases = {
        {"not installed", [](const TempDir& dir) { return dir.File("zembrik-capture"); },
         "is not installed"},
        {"not runnable by this user",
         [](const TempDir& dir) {
             WriteFile(dir.File("zembrik-capture"), "");
             chmod(dir.File("zembrik-capture").c_str(), 0640);
             return dir.File("zembrik-capture");
         },
         "adduser $USER zembrik"},
        {"not a helper at all",
         [](const TempDir& dir) {
             WriteFile(dir.File("zembrik-capture"), "#!/bin/sh\nexit 0\n");
             chmod(dir.File("zembrik-capture").c_str(), 0755);
             return dir.File("zembrik-capture");
         },
         "ended without capturing (exit status 0)"},
    };
    for (const Unusable& unusable : cases) {
        TempDir dir;
        const std::string path = unusable.helper(dir);
        HelperPacketWatcher watcher(path, [](const ProbeFinding&) {});
        const std::string failure = watcher.Start({80});
        EXPECT_NE(failure.find(path), std::string::npos) << unusable.what << ": " << failure;
        EXPECT_NE(failure.find(unusable.said), std::string::npos)
            << unusable.what << ": " << failure;
    }
}

TEST(CaptureHelper, WithItsCapabilitiesItLoadsNothingTheEnvironmentNames) {
    if (geteuid() != 0 || !HasProgram("setpriv") || !HasProgram("setcap")) {
        GTEST_SKIP() << "needs root, setpriv and setcap to run a helper with capabilities";
    }
    const std::string group = std::to_string(strangersGroup);
    TempDir markers;
    chmod(markers.Path().c_str(), 0777);
    // Run by hand, so it ends at once, after the dynamic loader had its chance. The variables
    // are set by env, the last program before the helper, so nothing else loads the library.
    auto preloaded = [&](const std::string& helper, const std::string& name) {
        const std::string marker = markers.File(name);
        std::vector<std::string> launcher = AsNobody({group});
        launcher.insert(launcher.end(),
                        {"env", "LD_PRELOAD=" + preloadMarker, "ZEMBRIK_PRELOAD_MARKER=" + marker,
                         // a sanitized build's helper would refuse a library loaded before its
                         // runtime, and never show whether it loads the library
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
        HelperRun run(helper, launcher, false);
        EXPECT_EQ(run.ExitStatus(), exitNotStartedByZembrik) << name;
        return std::filesystem::exists(marker);
    };
    TempDir plain;
    chmod(preloadMarker.c_str(), 0755);
    EXPECT_TRUE(preloaded(InstallCopy(plain, strangersGroup, 0750), "plain"))
        << "the marker library works: a helper without capabilities loads it";
    TempDir granted;
    const std::string capable =
        InstallCopy(granted, strangersGroup, 0750, "cap_net_raw,cap_net_bind_service+ep");
    EXPECT_FALSE(preloaded(capable, "capable"));
}

}  // namespace
