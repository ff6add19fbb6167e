// Posts webhook requests one at a time through Qt's asynchronous network access, so the watch
// never waits for a receiver. Requests wait in a bounded queue: when it is full the oldest
// waiting one is dropped. A request that fails for a reason that may pass (no connection, a
// server error, 429) is retried after a back-off that doubles each time; one refused for good
// (another 4xx, a certificate the system and the configured CA file do not trust) is dropped.
// One the receiver did not answer within the request time-out is dropped too, never sent again:
// it may have arrived, and the alerts behind it wait no longer. Every request carries an
// Idempotency-Key header, the same on each try, by which a receiver can drop a repeat.
// Certificate errors are never ignored. Each alert that is given up is reported once with its
// reason and counted once; retries are reported once until a request gets through again.
#pragma once

#include "outputs/webhook/WebhookRequest.h"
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

    explicit WebhookPoster(std::function<void(const std::string& problem)> report,
                           std::chrono::milliseconds firstRetry = std::chrono::seconds(2),
                           std::chrono::milliseconds lastRetry = std::chrono::minutes(2),
                           std::chrono::milliseconds requestTimeout = std::chrono::seconds(10));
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
    // Alerts given up: the queue was full, the receiver refused them for good, did not answer in
    // time, or every try failed. Each counts once, however often it was tried.
    std::uint64_t Failures() const { return failures; }

  private:
    struct QueuedRequest {
        WebhookRequest request;
        std::string id;  // the Idempotency-Key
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
    const std::chrono::milliseconds requestTimeout;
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
};
