/*
 * Checks a webhook target and makes it live only when every part is usable: the URL, format,
 * header and CA file. Deliver passes events to a NotificationSink limiter, which calls Post for
 * kinds that IsAlert accepts. Post turns each alert into a request in the chosen format, naming
 * this machine, and hands it to the poster. Any change of target clears the poster's queue and
 * keeps the webhook off until the new target passes.
 */
#include "outputs/webhook/WebhookSink.h"

#include "config/AppSettings.h"

#include <QSysInfo>

#include <QFile>
#include <QSslCertificate>

#include <utility>

const char* const WebhookSink::testTitle = "Zembrik: test alert";
const char* const WebhookSink::testText = "This is a test alert from Zembrik.";

namespace {

bool IsAlert(EventKind kind) {
    // Other event kinds are filtered out by the limiter and never posted.
    return IsAttack(kind) || kind == EventKind::Scan || kind == EventKind::Lockdown;
}

}  // namespace

WebhookSink::WebhookSink(std::function<void(const std::string& problem)> report,
                         NotificationSink::ClockFunction now, std::chrono::milliseconds firstRetry)
    : report(report),
      limited([this](const NotificationSink::Alert& alert) { Post(alert); }, &IsAlert,
              std::move(now)),
      poster(std::move(report), firstRetry) {
    // Kept off until SetTarget accepts a target.
    limited.SetEnabled(false);
}

void WebhookSink::Apply(const AppSettings& settings) {
    SetTarget({.url = settings.webhookurl,
               .header = settings.webhookheader,
               .format = settings.webhookformat,
               .caFile = settings.webhookcafile,
               .machineName = settings.machinename});
}

void WebhookSink::SetTarget(const Target& value) {
    // An unchanged target keeps the queued alerts, so reapplying the same settings loses nothing.
    if (value == target) {
        return;
    }
    target = value;
    enabled = false;
    limited.SetEnabled(false);
    // Cleared before validation, so an unusable target leaves nothing pending for the old
    // receiver.
    poster.Clear();
    if (target.url.empty()) {
        return;
    }
    const QUrl url(QString::fromStdString(target.url), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") ||
        url.host().isEmpty()) {
        report("The webhook address \"" + target.url +
               "\" is not an http or https address; no alerts are posted.");
        return;
    }
    const auto parsedFormat = ParseWebhookFormat(target.format);
    if (!parsedFormat) {
        report("The webhook format \"" + target.format +
               "\" is not json, ntfy or slack; no alerts are posted.");
        return;
    }
    std::optional<std::pair<std::string, std::string>> header;
    if (!target.header.empty()) {
        header = ParseHeaderLine(target.header);
        if (!header) {
            report("The webhook header is not one \"Name: value\" line; no alerts are posted.");
            return;
        }
    }
    QList<QSslCertificate> certificates;
    if (!target.caFile.empty()) {
        // Returns an empty list when the file cannot be read or holds no PEM certificate.
        certificates = QSslCertificate::fromPath(QString::fromStdString(target.caFile), QSsl::Pem,
                                                 QSslCertificate::PatternSyntax::FixedString);
        if (certificates.isEmpty()) {
            report("The webhook's CA file \"" + target.caFile +
                   "\" holds no certificate that can be read; no alerts are posted.");
            return;
        }
    }
    // Format and poster are set before enabling, so the first Post uses the new target.
    format = *parsedFormat;
    poster.Configure(url, std::move(header), certificates);
    limited.SetEnabled(true);
    enabled = true;
}

void WebhookSink::Deliver(const WatchEvent& event) {
    if (enabled) {
        limited.Deliver(event);
    }
}

void WebhookSink::SendTestAlert() {
    if (!enabled) {
        report("No test alert was sent: no usable webhook address is set.");
        return;
    }
    // This goes straight to Post and skips the limiter's pacing.
    Post({.title = testTitle, .text = testText});
}

void WebhookSink::Post(const NotificationSink::Alert& alert) {
    // The host name is read again for each alert.
    poster.Post(MakeWebhookRequest(
        format, alert,
        {.host = QSysInfo::machineHostName().toStdString(), .name = target.machineName}));
}
