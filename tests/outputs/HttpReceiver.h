// A tiny HTTP receiver on loopback for the webhook tests: it reads whole requests (headers and a
// Content-Length body), keeps them, and answers each with the next status of its script (200
// once the script is used up; 0: no answer to that one, as from a receiver that hangs), closing
// the connection. With a certificate and key it speaks
// HTTPS (QSslServer). Header names are kept in lower case.
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
    std::chrono::steady_clock::time_point arrived;
};

class HttpReceiver {
  public:
    // Plain HTTP, on the given port or one the system picks.
    explicit HttpReceiver(quint16 port = 0) : server(std::make_unique<QTcpServer>()) {
        Listen(port);
    }
    // HTTPS with the given PEM certificate and key.
    HttpReceiver(const QByteArray& certificatePem, const QByteArray& keyPem) {
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
        configuration.setPrivateKey(QSslKey(keyPem, QSsl::Rsa, QSsl::Pem));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(configuration);
        server = std::move(tls);
        Listen(0);
    }

    quint16 Port() const { return server->serverPort(); }
    // Statuses for the next requests, in order.
    std::deque<int> script;
    // While on, requests are read but never answered (a receiver that hangs).
    bool silent = false;
    std::vector<ReceivedRequest> requests;
    int connections = 0;

  private:
    void Listen(quint16 port) {
        server->listen(QHostAddress::LocalHost, port);
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    Take(*socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void Take(QTcpSocket& socket, QByteArray& buffer) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        ReceivedRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.front().trimmed().split(' ');
        request.method = first.value(0).toStdString();
        request.path = first.value(1).toStdString();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers[lines[i].left(colon).trimmed().toLower().toStdString()] =
                    lines[i].mid(colon + 1).trimmed().toStdString();
            }
        }
        const qsizetype length =
            QByteArray::fromStdString(request.headers["content-length"]).toLongLong();
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length).toStdString();
        request.arrived = std::chrono::steady_clock::now();
        buffer.clear();
        requests.push_back(request);
        if (silent) {
            return;
        }
        int status = 200;
        if (!script.empty()) {
            status = script.front();
            script.pop_front();
        }
        if (status == 0) {
            return;
        }
        socket.write("HTTP/1.1 " + QByteArray::number(status) +
                     " Scripted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket.disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> server;
};
