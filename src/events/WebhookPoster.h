// Posts webhook requests one at a time through Qt's asynchronous network access, so the watch
// never waits for a receiver. Requests wait in a bounded queue: when it is full the oldest is
// dropped. A request that fails for a reason that may pass (no connection, a time-out, a server
// error, 429) is retried after a back-off that doubles each time; one refused for good (another
// 4xx, a certificate the system and the configured CA file do not trust) is dropped. Certificate
// errors are never ignored. Failures and drops are counted and reported once until a request
// gets through again.
#pragma once

#include "events/WebhookRequest.h"
#include "platform/FailureLatch.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class QNetworkReply;

class WebhookPoster {
  public:
    static constexpr std::size_t queueLimit = 32;
    static constexpr int maxAttempts = 6;
    static constexpr std::chrono::milliseconds requestTimeout{10000};

    explicit WebhookPoster(std::function<void(const std::string& problem)> report,
                           std::chrono::milliseconds firstRetry = std::chrono::seconds(2),
                           std::chrono::milliseconds lastRetry = std::chrono::minutes(2));
    ~WebhookPoster();
    WebhookPoster(const WebhookPoster&) = delete;
    WebhookPoster& operator=(const WebhookPoster&) = delete;

    // The receiver, the header of its own (if any) and CA certificates trusted besides the
    // system's. Requests still queued go to the new receiver.
    void Configure(const QUrl& url, std::optional<std::pair<std::string, std::string>> header,
                   const QList<QSslCertificate>& extraCertificates);
    void Post(WebhookRequest request);
    // Called after each request the receiver took.
    void OnDelivered(std::function<void()> callback) { onDelivered = std::move(callback); }
    // Forgets every waiting request (the webhook was turned off).
    void Clear();

    std::size_t Waiting() const { return queue.size(); }
    bool Busy() const { return reply != nullptr; }
    std::uint64_t Delivered() const { return delivered; }
    // Attempts that failed, and requests dropped (queue full, refused for good, out of tries).
    std::uint64_t Failures() const { return failures; }
    std::uint64_t Dropped() const { return dropped; }

  private:
    struct QueuedRequest {
        WebhookRequest request;
        int attempts = 0;
    };
    void SendNext();
    void Finished();
    void Retry(const std::string& why);
    void Drop(const std::string& why);
    void Report(const std::string& why);

    std::function<void(const std::string& problem)> report;
    std::function<void()> onDelivered;
    const std::chrono::milliseconds firstRetry;
    const std::chrono::milliseconds lastRetry;
    QNetworkAccessManager network;
    QUrl url;
    std::optional<std::pair<std::string, std::string>> header;
    QList<QSslCertificate> extraCertificates;
    std::deque<QueuedRequest> queue;
    QNetworkReply* reply = nullptr;
    QTimer backOff;
    platform::FailureLatch failureLatch;
    std::uint64_t delivered = 0;
    std::uint64_t failures = 0;
    std::uint64_t dropped = 0;
};
