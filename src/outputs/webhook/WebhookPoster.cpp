/*
 * Post gives each request a fresh UUID as its idempotency key and appends it to a bounded deque.
 * SendNext posts only the front entry, so at most one reply is ever in flight, and that entry
 * stays at the front while it is sent or waits out a back-off. Finished reads the reply and then
 * does one of three things: on a 2xx it pops the entry and sends the next; on a permanent failure
 * or an unanswered request it drops the entry; on a transient failure it arms the single-shot
 * backOff timer, whose timeout calls SendNext again. Drop always calls report, while Report goes
 * through failureLatch.
 */
#include "outputs/webhook/WebhookPoster.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUuid>

#include <algorithm>

namespace {

// Failures that may pass: the receiver is away, overloaded or asks us to wait.
bool Transient(QNetworkReply::NetworkError error, int status) {
    // A 429 or any 5xx status counts as transient whatever the error code says; status 0 means no
    // HTTP answer, so the error kind decides.
    if (status == 429 || status >= 500) {
        return true;
    }
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}

// The request went out and no answer came in time (the transfer time-out aborts the reply): the
// receiver may have taken it.
bool Unanswered(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
}

}  // namespace

WebhookPoster::WebhookPoster(std::function<void(const std::string& problem)> report,
                             std::chrono::milliseconds firstRetry,
                             std::chrono::milliseconds lastRetry,
                             std::chrono::milliseconds requestTimeout)
    : report(std::move(report)),
      firstRetry(firstRetry),
      lastRetry(lastRetry),
      requestTimeout(requestTimeout) {
    // Single-shot, so each Retry schedules exactly one SendNext.
    backOff.setSingleShot(true);
    QObject::connect(&backOff, &QTimer::timeout, [this] { SendNext(); });
    // Never follow a redirect to a receiver the user did not name.
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

WebhookPoster::~WebhookPoster() {
    if (reply != nullptr) {
        // Disconnect first so that the finished signal from abort cannot run Finished on an object
        // being destroyed.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        delete reply;
    }
}

void WebhookPoster::Configure(const QUrl& value,
                              std::optional<std::pair<std::string, std::string>> headerLine,
                              const QList<QSslCertificate>& certificates) {
    url = value;
    header = std::move(headerLine);
    extraCertificates = certificates;
    failureLatch.Reset();
}

void WebhookPoster::Post(WebhookRequest request) {
    if (queue.size() >= queueLimit) {
        // The one being sent stays; the oldest one waiting makes room.
        const auto oldest = queue.begin() + (reply != nullptr ? 1 : 0);
        queue.erase(oldest);
        ++failures;
        Report("alerts wait faster than the receiver takes them; the oldest was dropped");
    }
    queue.push_back(
        {std::move(request), QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), 0});
    // While backOff is active, the front waits for its retry delay, and sending now would cut that
    // delay short.
    if (reply == nullptr && !backOff.isActive()) {
        SendNext();
    }
}

void WebhookPoster::Clear() {
    backOff.stop();
    if (reply != nullptr) {
        // Without the disconnect, abort would run Finished, which would then pop an entry this
        // method is about to clear.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    queue.clear();
}

void WebhookPoster::SendNext() {
    // This guard keeps at most one reply in flight and sends nothing to an invalid URL.
    if (queue.empty() || reply != nullptr || !url.isValid()) {
        return;
    }
    QueuedRequest& next = queue.front();
    // Counted before sending, so the first try is 1 and a request is sent at most maxAttempts (6)
    // times.
    ++next.attempts;
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(requestTimeout.count()));
    for (const auto& [name, value] : next.request.headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    // Qt's own default names a browser; a receiver's logs should name the sender truly.
    request.setHeader(QNetworkRequest::UserAgentHeader, QString("Zembrik/2.0a"));
    // Set when the request is queued, so every retry carries the same key.
    request.setRawHeader("Idempotency-Key", QByteArray::fromStdString(next.id));
    if (header) {
        // Set last, so a configured header of the same name replaces the request's own header or
        // the Idempotency-Key.
        request.setRawHeader(QByteArray::fromStdString(header->first),
                             QByteArray::fromStdString(header->second));
    }
    // Otherwise the request keeps Qt's default TLS configuration, which trusts only the system
    // CAs.
    if (url.scheme() == "https" && !extraCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraCertificates);
        request.setSslConfiguration(tls);
    }
    reply = network.post(request, QByteArray::fromStdString(next.request.body));
    QObject::connect(reply, &QNetworkReply::finished, [this] { Finished(); });
}

void WebhookPoster::Finished() {
    // Clear reply before SendNext can run from here; deleteLater keeps done readable below.
    QNetworkReply* done = reply;
    reply = nullptr;
    done->deleteLater();
    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = done->error();
    if (error == QNetworkReply::NoError && status >= 200 && status < 300) {
        ++delivered;
        queue.pop_front();
        failureLatch.ShouldReport({});
        if (onDelivered) {
            onDelivered();
        }
        SendNext();
        return;
    }
    // Status 0 means no HTTP response arrived before the abort.
    if (status == 0 && Unanswered(error)) {
        const auto milliseconds = requestTimeout.count();
        Drop("the receiver did not answer within " +
             (milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                       : std::to_string(milliseconds) + " ms") +
             "; it may have taken the alert, which is not sent again");
        return;
    }
    // For example, "the receiver answered 503", or Qt's error text when no status came back.
    const std::string why = status != 0 ? "the receiver answered " + std::to_string(status)
                                        : done->errorString().toStdString();
    if (!Transient(error, status)) {
        Drop(why);
    } else if (queue.front().attempts < maxAttempts) {
        Retry(why);
    } else {
        Drop(why + " on each of " + std::to_string(maxAttempts) + " tries");
    }
}

void WebhookPoster::Retry(const std::string& why) {
    Report(why + "; trying again");
    const int attempts = queue.front().attempts;
    auto delay = firstRetry;
    // With firstRetry at 2 s, attempts 1 waits 2 s, 3 waits 8 s and 5 waits 32 s. Doubling stops
    // once lastRetry is reached, and the min caps the last doubling at 2 min.
    for (int i = 1; i < attempts && delay < lastRetry; ++i) {
        delay *= 2;
    }
    backOff.start(std::min(delay, lastRetry));
}

void WebhookPoster::Drop(const std::string& why) {
    // Said for every alert given up, whatever was said of its tries: each is a lost alert.
    report("An alert could not be posted to the webhook (" + why + "; the alert was dropped).");
    // The result is ignored because this message is always given; the call only passes the failure
    // to the latch.
    failureLatch.ShouldReport(std::make_error_code(std::errc::io_error));
    // The front is the request just tried; removing it lets SendNext start the next one.
    queue.pop_front();
    ++failures;
    SendNext();
}

void WebhookPoster::Report(const std::string& why) {
    // One message per run of failures: the error's kind does not matter for the latch.
    if (failureLatch.ShouldReport(std::make_error_code(std::errc::io_error))) {
        report("An alert could not be posted to the webhook (" + why + ").");
    }
}
