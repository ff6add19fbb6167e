/*
 * Runs one capture conversation. The first WatchPorts request is read, then PacketCapture is built
 * while capabilities are still held; after that every capability is dropped, the filter is set for
 * the ports and a CaptureLoop is made whose callback sends each encoded finding. Once the
 * Capturing status has gone out, each Turn reads packets and says whether a request waits; a
 * waiting request replaces the ports. Each refusal sends one status message before the helper
 * exits with its code.
 */
#include "capture/CaptureSession.h"

#include "capture/HelperStart.h"
#include "capture/ReceiveMessage.h"
#include "sensors/CaptureFilter.h"
#include "sensors/CaptureLoop.h"
#include "sensors/PacketCapture.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <optional>

using namespace capturewire;

namespace {

// Only open refusals are mapped here; Other, and any value not listed, becomes Failed.
CaptureState StateOf(PacketCapture::Refusal refusal) {
    switch (refusal) {
        case PacketCapture::Refusal::None:
            return CaptureState::Capturing;
        case PacketCapture::Refusal::NoPermission:
            return CaptureState::NoPermission;
        case PacketCapture::Refusal::NoDevice:
            return CaptureState::NoDevice;
        case PacketCapture::Refusal::Other:
            break;
    }
    return CaptureState::Failed;
}

}  // namespace

int CaptureSession::Run() {
    WatchPorts request;
    switch (Receive(request)) {
        case Received::End:
            return exitDone;
        case Received::Malformed:
            return exitMalformedRequest;
        case Received::Request:
            break;
    }
    // Building the capture opens it, so this must come before the capabilities are dropped. Its
    // result is checked only after the drop.
    PacketCapture capture;
    // Opening was all the capability was for; the filter and the reading need none.
    if (!DropAllCapabilities()) {
        std::fputs("zembrik-capture: could not drop its capabilities\n", stderr);
        return Refuse(CaptureState::Failed, exitCaptureRefused);
    }
    if (!capture.IsOpen()) {
        std::fprintf(stderr, "zembrik-capture: %s\n", capture.Failure().c_str());
        return Refuse(StateOf(capture.OpenRefusal()), exitCaptureRefused);
    }
    if (!capture.SetFilter(CaptureFilterFor(request.ports))) {
        std::fprintf(stderr, "zembrik-capture: %s\n", capture.Failure().c_str());
        return Refuse(CaptureState::Failed, exitCaptureRefused);
    }
    // The callback clears this when a finding cannot be sent. &= keeps it false after the first
    // failure, and the loop stops after the current turn.
    bool zembrikListens = true;
    // The loop reads this host's addresses and narrows the filter before capturing is said.
    CaptureLoop loop(
        capture, [&](const ProbeFinding& finding) { zembrikListens &= Send(Encode(finding)); },
        request.ports);
    if (!loop.AddressFailure().empty()) {
        std::fprintf(stderr, "zembrik-capture: %s; no probe counts\n",
                     loop.AddressFailure().c_str());
    }
    // A Zembrik that cannot be told the capture runs is taken to be gone.
    if (!Send(Encode(CaptureStatus{CaptureState::Capturing}))) {
        return exitDone;
    }
    int exitStatus = exitDone;
    while (zembrikListens) {
        bool requestWaits = false;
        // False means the capture itself failed, so the reason comes from capture.Failure.
        if (!loop.Turn(socket, requestWaits)) {
            std::fprintf(stderr, "zembrik-capture: %s\n", capture.Failure().c_str());
            exitStatus = exitCaptureRefused;
            break;
        }
        if (!requestWaits) {
            continue;
        }
        const Received received = Receive(request);
        if (received != Received::Request) {
            // A closed socket ends normally, with exitDone; a malformed request ends with
            // exitMalformedRequest.
            exitStatus = received == Received::End ? exitDone : exitMalformedRequest;
            break;
        }
        // The running capture is kept and only its ports change; with the capabilities dropped, it
        // could not be opened again.
        loop.SetPorts(request.ports);
    }
    // Reached on every way out of the loop.
    loop.Finish();
    return exitStatus;
}

// request is changed only when Request is returned.
CaptureSession::Received CaptureSession::Receive(WatchPorts& request) {
    const std::optional<Bytes> message = ReceiveMessage(socket);
    if (!message) {
        return Received::End;
    }
    std::optional<WatchPorts> decoded = DecodeRequest(*message);
    if (!decoded) {
        std::fputs("zembrik-capture: refused a malformed request\n", stderr);
        return Received::Malformed;
    }
    request = std::move(*decoded);
    return Received::Request;
}

// True only when the whole message went out; a send cut short by a signal is retried, and
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool CaptureSession::Send(const Bytes& message) {
    if (message.empty()) {
        return true;  // a finding that cannot be encoded is not sent
    }
    ssize_t sent = 0;
    do {
        sent = send(socket, message.data(), message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(message.size());
}

// Whether the status reached Zembrik does not matter; the exit status is returned either way.
int CaptureSession::Refuse(CaptureState state, int exitStatus) {
    Send(Encode(CaptureStatus{state}));
    return exitStatus;
}
