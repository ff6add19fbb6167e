/*
 * Runs packet capture through a separate helper process and turns its messages into findings.
 * Start spawns the helper, sends the first port list and waits up to answerTime for a status. Only
 * a Capturing status starts the reader thread, which passes each decoded finding to the sink and
 * counts anything else as dropped. Stop half-closes the socket so the helper can pass its last
 * findings, lets the reader finish, then reaps or kills the helper; a socket of -1 marks a watcher
 * without a helper.
 */
#include "sensors/HelperPacketWatcher.h"

#include "sensors/CaptureMessages.h"
#include "sensors/HelperSpawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

using namespace capturewire;

namespace {

using Clock = std::chrono::steady_clock;

// How long the helper may take to open the capture, and to pass its last findings and end.
constexpr auto answerTime = std::chrono::seconds(5);
constexpr auto endTime = std::chrono::seconds(2);
constexpr int readerPollMilliseconds = 100;

enum class Read { Message, End, Nothing };

// One message from the socket, waiting at most timeout.
Read ReadMessage(int socket, std::chrono::milliseconds timeout, Bytes& message) {
    pollfd wait{socket, POLLIN, 0};
    // A timeout and an interrupted wait both give Nothing, so the caller just tries again; any
    // other poll error ends reading.
    const int ready = poll(&wait, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) {
        return ready < 0 && errno != EINTR ? Read::End : Read::Nothing;
    }
    // One byte beyond the longest legal message, so an overlong message cannot fit and pass as a
    // legal one.
    message.assign(maxMessageBytes + 1, 0);
    // With MSG_TRUNC the length returned is the message's real size, even when that exceeds the
    // buffer.
    const ssize_t length = recv(socket, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0) {
        return errno == EAGAIN || errno == EINTR ? Read::Nothing : Read::End;
    }
    // On this socket, a zero-length read is taken as the helper having closed its end.
    if (length == 0) {
        return Read::End;
    }
    // A longer message keeps the buffer's length, still longer than any message may be.
    message.resize(std::min(static_cast<std::size_t>(length), message.size()));
    return Read::Message;
}

std::string StateText(CaptureState state) {
    switch (state) {
        case CaptureState::Capturing:
            return {};
        case CaptureState::NoPermission:
            return "has no permission to capture packets (CAP_NET_RAW); an administrator "
                   "grants it as README.md describes";
        case CaptureState::NoDevice:
            return "found no \"any\" capture device on this system";
        case CaptureState::Failed:
            break;
    }
    return "could not open the capture (its reason is on Zembrik's standard error)";
}

std::string NotInGroupText(const std::string& path) {
    return "you may not run the capture helper " + path +
           "; an administrator adds you to its group: sudo adduser $USER zembrik (then log in "
           "again)";
}

}  // namespace

HelperPacketWatcher::HelperPacketWatcher(std::string helperPath, FindingSink sink)
    : helperPath(std::move(helperPath)), sink(std::move(sink)) {}

HelperPacketWatcher::~HelperPacketWatcher() {
    Stop();
}

std::string HelperPacketWatcher::Start(const std::vector<std::uint16_t>& ports) {
    if (std::string failure = Spawn(); !failure.empty()) {
        return failure;
    }
    SetPorts(ports);
    Bytes message;
    const auto deadline = Clock::now() + answerTime;
    std::optional<HelperMessage> answer;
    // Messages that do not decode are skipped. The loop stops at the first decoded message, at a
    // closed socket or at the deadline.
    while (!answer && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const Read read = ReadMessage(socket, left, message);
        if (read == Read::End) {
            break;
        }
        if (read == Read::Message) {
            answer = DecodeHelperMessage(message);
        }
    }
    // A helper that stays silent, closes its end, or sends a finding before any status is handled
    // by WhyEnded, which stops it and words its exit status.
    if (!answer || !std::holds_alternative<CaptureStatus>(*answer)) {
        return WhyEnded();
    }
    const CaptureState state = std::get<CaptureStatus>(*answer).state;
    if (state != CaptureState::Capturing) {
        // The helper is stopped and reaped before the refusal is reported, so the watcher holds no
        // process afterwards.
        Stop();
        return "the capture helper " + helperPath + " " + StateText(state);
    }
    // The reader starts only after the status has been consumed, so it sees only the messages that
    // follow it.
    reader = std::thread(&HelperPacketWatcher::Run, this);
    return {};
}

std::string HelperPacketWatcher::Spawn() {
    const int error = SpawnHelper(helperPath, helper, socket);
    if (error != 0) {
        // ENOENT and EACCES from SpawnHelper get specific advice; any other error passes its
        // strerror text.
        if (error == ENOENT) {
            return "the capture helper " + helperPath +
                   " is not installed; install Zembrik's package (see README.md)";
        }
        if (error == EACCES) {
            return NotInGroupText(helperPath);
        }
        return "cannot start the capture helper " + helperPath + " (" + std::strerror(error) + ")";
    }
    return {};
}

void HelperPacketWatcher::SetPorts(const std::vector<std::uint16_t>& ports) {
    const Bytes message = Encode(WatchPorts{ports});
    // The helper reads requests between packets; a full socket only means it is busy.
    [[maybe_unused]] ssize_t sent = 0;
    // Only EINTR is retried; any other failed send is not reported to the caller.
    do {
        sent = send(socket, message.data(), message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
}

std::string HelperPacketWatcher::WhyEnded() {
    Stop();
    // Without a normal exit, for example after the kill in Stop, there is no exit code to
    // interpret.
    if (!WIFEXITED(exitStatus)) {
        return "the capture helper " + helperPath + " did not answer";
    }
    switch (WEXITSTATUS(exitStatus)) {
        case exitCallerRefused:
            return NotInGroupText(helperPath);
        default:
            return "the capture helper " + helperPath + " ended without capturing (exit status " +
                   std::to_string(WEXITSTATUS(exitStatus)) + ")";
    }
}

void HelperPacketWatcher::Run() {
    Bytes message;
    std::optional<Clock::time_point> giveUp;
    while (true) {
        // The deadline is set once, on the first turn that sees stopping, so the helper has
        // endTime to pass its last findings before the reader quits.
        if (stopping && !giveUp) {
            giveUp = Clock::now() + endTime;
        }
        if (giveUp && Clock::now() > *giveUp) {
            break;
        }
        const Read read =
            ReadMessage(socket, std::chrono::milliseconds(readerPollMilliseconds), message);
        // End comes when the helper closes its side, normally after its final folded findings.
        if (read == Read::End) {
            break;
        }
        if (read == Read::Nothing) {
            continue;
        }
        const std::optional<HelperMessage> decoded = DecodeHelperMessage(message);
        if (decoded && std::holds_alternative<ProbeFinding>(*decoded)) {
            sink(std::get<ProbeFinding>(*decoded));
        } else {
            ++dropped;
        }
    }
}

void HelperPacketWatcher::Stop() {
    // A socket of -1 makes a second Stop, such as the destructor's after WhyEnded, do nothing.
    if (socket < 0) {
        return;
    }
    // End of requests: the helper passes what it has folded and ends.
    shutdown(socket, SHUT_WR);
    stopping = true;
    if (reader.joinable()) {
        reader.join();
    }
    const auto deadline = Clock::now() + endTime;
    // The helper is reaped only after the reader has been joined; this endTime wait comes on top
    // of the reader's own.
    while (waitpid(helper, &exitStatus, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(helper, SIGKILL);
            waitpid(helper, &exitStatus, 0);
            break;
        }
        poll(nullptr, 0, 10);
    }
    // Marking the socket -1 is what lets a later Stop return at once.
    close(socket);
    socket = -1;
}
