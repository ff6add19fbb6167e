// The lock file is never removed: unlinking a lock file lets a starting process lock a file
// that is about to vanish while another creates a new one, and both would think they run
// alone. The socket file is recreated by each new holder, which may do so safely because it
// holds the lock.
#include "platform/InstanceMarker.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QTimer>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {
namespace {

// The one request a holder understands; anything else on the socket is dropped unread.
constexpr char requestLine[] = "activate\n";
constexpr qint64 requestLength = sizeof(requestLine) - 1;

// How long a second instance keeps trying to reach a holder that is still starting.
constexpr auto signalPatience = std::chrono::seconds(2);
constexpr auto retryPause = std::chrono::milliseconds(50);
constexpr int connectTimeoutMs = 250;
constexpr int writeTimeoutMs = 1000;

// A fixed-length hex digest keeps every name a plain file name and keeps the socket path well
// inside the length a local socket address allows.
std::string FileStemFor(const std::string& name) {
    QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Sha256);
    return "instance-" + digest.toHex().left(32).toStdString();
}

QString PathForQt(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

void WarnUnguarded(const std::string& reason) {
    qWarning("Single-instance guard not available (%s); running without it.", reason.c_str());
}

std::string Failure(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

}  // namespace

class InstanceMarker::LockFile {
  public:
    explicit LockFile(int fd) : fd(fd) {}
    ~LockFile() { ::close(fd); }  // also releases the lock
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    int Descriptor() const { return fd; }

  private:
    int fd;
};

InstanceMarker::InstanceMarker(const std::string& directory, const std::string& name)
    : lockPath(directory + "/" + FileStemFor(name) + ".lock"),
      socketPath(directory + "/" + FileStemFor(name) + ".sock") {}

InstanceMarker::~InstanceMarker() {
    // The socket goes first, while the lock still keeps a successor from creating its own.
    server.reset();
    lock.reset();
}

InstanceMarker::ClaimResult InstanceMarker::Claim() {
    if (lock) {
        return ClaimResult::Holder;
    }
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        WarnUnguarded(Failure("cannot open", lockPath, errno));
        return ClaimResult::Holder;
    }
    auto file = std::make_unique<LockFile>(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        WarnUnguarded(lockPath + " is not a file of this user");
        return ClaimResult::Holder;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return ClaimResult::AnotherHolds;
        }
        WarnUnguarded(Failure("cannot lock", lockPath, errno));
        return ClaimResult::Holder;
    }
    lock = std::move(file);
    Listen();
    return ClaimResult::Holder;
}

bool InstanceMarker::ClaimWithin(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (Claim() == ClaimResult::AnotherHolds) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(retryPause);
    }
    return true;
}

void InstanceMarker::StopListening() {
    server.reset();
}

void InstanceMarker::Listen() {
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(maxWaitingConnections);
    const QString path = PathForQt(socketPath);
    QLocalServer::removeServer(path);  // left behind by a holder that was killed
    if (!server->listen(path)) {
        qWarning(
            "Single-instance guard cannot listen on %s: %s; a second start cannot raise "
            "this one.",
            socketPath.c_str(), qPrintable(server->errorString()));
        server.reset();
        return;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &InstanceMarker::AcceptRequests);
}

void InstanceMarker::AcceptRequests() {
    while (servedConnections < maxServedConnections) {
        QLocalSocket* connection = server->nextPendingConnection();
        if (connection == nullptr) {
            return;
        }
        Serve(connection);
    }
}

void InstanceMarker::Serve(QLocalSocket* connection) {
    ++servedConnections;
    connect(connection, &QObject::destroyed, this, [this] {
        --servedConnections;
        // Queued: the connection may be going down with the server itself.
        QMetaObject::invokeMethod(this, &InstanceMarker::AcceptRequests, Qt::QueuedConnection);
    });
    connect(connection, &QLocalSocket::readyRead, this,
            [this, connection] { ReadRequest(connection); });
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QTimer::singleShot(requestPatience, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });
    ReadRequest(connection);
}

void InstanceMarker::ReadRequest(QLocalSocket* connection) {
    if (connection->bytesAvailable() < requestLength) {
        return;  // the rest is on its way; a peer that gives up is cleaned up on disconnect
    }
    const bool isRequest = connection->read(requestLength) == QByteArray(requestLine);
    // One request per connection: whatever else the peer sends is not read.
    connection->abort();
    connection->deleteLater();
    if (isRequest && onRequest) {
        onRequest();
    }
}

bool InstanceMarker::SignalHolder() {
    const auto deadline = std::chrono::steady_clock::now() + signalPatience;
    const QString path = PathForQt(socketPath);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(connectTimeoutMs)) {
            socket.write(requestLine, requestLength);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(writeTimeoutMs)) {
            }
            const bool delivered = socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            return delivered;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(retryPause);
    }
}

}  // namespace platform
