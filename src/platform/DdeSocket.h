// One end of a chat-client link conversation: a local stream socket that writes and reads whole
// lines, every wait bounded by a deadline so that a peer that stops reading or answering cannot
// hang the caller. Used by the DDE client and by servers such as the chat stub.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using DdeClock = std::chrono::steady_clock;
using DdeDeadline = DdeClock::time_point;
constexpr DdeDeadline noDdeDeadline = DdeDeadline::max();

class DdeSocket {
  public:
    DdeSocket() = default;
    explicit DdeSocket(int fd) : fd(fd) {}  // takes ownership; -1 gives a closed socket
    ~DdeSocket();
    DdeSocket(DdeSocket&& other) noexcept;
    DdeSocket& operator=(DdeSocket&& other) noexcept;
    DdeSocket(const DdeSocket&) = delete;
    DdeSocket& operator=(const DdeSocket&) = delete;

    bool IsOpen() const { return fd >= 0; }
    int Descriptor() const { return fd; }
    void Close();

    // Writes all bytes; false when the peer is gone or the deadline passes first (then part of
    // the bytes may have been written).
    bool Send(std::string_view bytes, DdeDeadline deadline);

    // The next line, without its end ("\n" or "\r\n"). Nothing at the deadline, at the end of
    // the stream (an unfinished last line included), on an error, or for a line longer than
    // ddeMaxLineBytes; the conversation is out of step then and should be closed.
    std::optional<std::string> ReadLine(DdeDeadline deadline);

  private:
    int fd = -1;
    std::string received;          // bytes read beyond the lines handed out
    std::size_t searchedUpTo = 0;  // how much of `received` is known to hold no line end
};

// Connects to the server listening at `path` without waiting for it; a closed socket when no
// server takes the connection at once.
DdeSocket ConnectDdeSocket(const std::string& path);

// Listens at `path`, replacing a socket file that a dead server left behind. A closed socket
// when that fails (errno says why; EADDRINUSE when a live server listens there already).
DdeSocket ListenDdeSocket(const std::string& path);

// The next conversation on a listening socket; a closed socket at the deadline or on an error.
DdeSocket AcceptDdeSocket(const DdeSocket& listener, DdeDeadline deadline = noDdeDeadline);

}  // namespace platform
