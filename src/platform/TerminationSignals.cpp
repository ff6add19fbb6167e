// The classic self-pipe: the signal handler only writes the signal's number as one byte, which
// is async-signal-safe; a socket notifier on the other end runs the callback for that signal in
// the event loop.
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <initializer_list>
#include <map>

namespace platform {
namespace {

int signalPipe[2] = {-1, -1};
// Filled before the handlers are installed and read only on the GUI thread.
std::map<int, std::function<void()>> callbacks;

void WriteSignalByte(int signalNumber) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void RunCallbacks() {
    char bytes[16];
    ssize_t count = 0;
    while ((count = read(signalPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (const auto found = callbacks.find(bytes[i]); found != callbacks.end()) {
                found->second();
            }
        }
    }
}

bool OpenSignalPipe() {
    if (signalPipe[0] != -1) {
        return true;
    }
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, RunCallbacks);
    return true;
}

void OnSignals(std::initializer_list<int> signalNumbers, const std::function<void()>& onSignal) {
    if (!OpenSignalPipe()) {
        return;  // without the pipe the default signal action stays
    }
    struct sigaction action = {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : signalNumbers) {
        callbacks[signalNumber] = onSignal;
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

void CloseOnTerminationSignals(std::function<void()> onSignal) {
    OnSignals({SIGTERM, SIGINT, SIGHUP}, onSignal);
}

void ReloadOnUserSignal(std::function<void()> onSignal) {
    OnSignals({SIGUSR1}, onSignal);
}

}  // namespace platform
