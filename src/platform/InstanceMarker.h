// The marker of a running program instance and the channel on which it is asked to come
// forward (the stand-in for a named file mapping plus a registered, broadcast window message).
// The marker is a lock file held with flock in a private per-user directory: the kernel drops
// the lock when the holder dies, even on kill -9, so a crash never leaves a stale marker. The
// holder listens on a local socket beside it. Both file names are derived from a hash of the
// instance name, so any text is a safe name and never leads outside the directory.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace platform {

class InstanceMarker : public QObject {
    Q_OBJECT
  public:
    enum class ClaimResult {
        Holder,       // this process holds the marker and listens for requests
        AnotherHolds  // another process holds it
    };

    // directory must be private to the user (mode 0700); nothing is touched until Claim.
    InstanceMarker(const std::string& directory, const std::string& name);
    ~InstanceMarker() override;
    InstanceMarker(const InstanceMarker&) = delete;
    InstanceMarker& operator=(const InstanceMarker&) = delete;

    // Takes the marker unless another process holds it. When the marker cannot be used at all
    // (unwritable directory, a foreign file in the way) the caller is let run as the holder,
    // without a guard, and a warning says why.
    ClaimResult Claim();

    // Takes the marker once its holder lets it go, waiting at most `patience`: for a start that
    // found a holder that no longer answers because it is stopping. Whether it holds it now.
    bool ClaimWithin(std::chrono::milliseconds patience);
    // The holder is stopping: it no longer answers requests, so a new start waits for it to
    // end instead of asking it to come forward. It keeps the marker until it is gone.
    void StopListening();

    // Asks the holder to come forward. Waits a short, bounded time for a holder that has just
    // taken the marker and is not listening yet. Returns whether the request was delivered.
    bool SignalHolder();

    // Called on the GUI thread, from the event loop, for each request that arrives.
    std::function<void()> onRequest;

    // Connections on the socket cost the holder a descriptor each, and any program of the user
    // can open them: a connection that has not sent its request within the patience is closed,
    // at most maxServedConnections are served at once, and about maxWaitingConnections more
    // are taken from the system to wait their turn (the rest wait in the listen queue).
    static constexpr int maxServedConnections = 8;
    static constexpr int maxWaitingConnections = 8;
    std::chrono::milliseconds requestPatience = std::chrono::seconds(3);

    const std::string& LockPath() const { return lockPath; }
    const std::string& SocketPath() const { return socketPath; }

  private:
    void Listen();
    void AcceptRequests();
    void Serve(QLocalSocket* connection);
    void ReadRequest(QLocalSocket* connection);

    class LockFile;
    std::string lockPath;
    std::string socketPath;
    std::unique_ptr<LockFile> lock;
    std::unique_ptr<QLocalServer> server;
    int servedConnections = 0;
};

}  // namespace platform
