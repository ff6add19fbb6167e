// Alerts for attacks, port scans and lock-downs posted to a webhook (the "webhookurl" setting;
// empty, the default, posts none), at the pace of the desktop notifications: a sender's first
// alert at once, then one summary per interval (NotificationSink). The request for the chosen
// receiver kind comes from WebhookRequest; WebhookPoster sends it without ever making the watch
// wait.
#pragma once

#include "events/EventSink.h"
#include "outputs/notifications/NotificationSink.h"
#include "outputs/webhook/WebhookPoster.h"
#include "outputs/webhook/WebhookRequest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class WebhookSink : public EventSink {
  public:
    struct Target {
        std::string url{};          // empty: off
        std::string header{};       // "Name: value", or empty
        std::string format{};       // "json", "ntfy", "slack"
        std::string caFile{};       // CA certificates trusted besides the system's, or empty
        std::string machineName{};  // named in every alert beside the host name, or empty
        bool operator==(const Target&) const = default;
    };

    explicit WebhookSink(std::function<void(const std::string& problem)> report,
                         NotificationSink::ClockFunction now = &NotificationLimiter::Clock::now,
                         std::chrono::milliseconds firstRetry = std::chrono::seconds(2));

    // Follows the webhook settings and the machine's name.
    void Apply(const AppSettings& settings) override;
    // A target that cannot be used is reported and leaves the webhook off.
    void SetTarget(const Target& target);
    bool Enabled() const { return enabled; }

    void Deliver(const WatchEvent& event) override;

    // Posts a test alert at once, outside the rate limit ("Send a test alert").
    void SendTestAlert();
    static const char* const testTitle;
    static const char* const testText;

    NotificationSink& Limiter() { return limited; }
    WebhookPoster& Poster() { return poster; }
    const WebhookPoster& Poster() const { return poster; }
    // Failed attempts and dropped alerts.
    std::uint64_t Failures() const override { return poster.Failures(); }
    const char* FailureName() const override { return "webhook"; }

  private:
    void Post(const NotificationSink::Alert& alert);

    std::function<void(const std::string& problem)> report;
    Target target;
    bool enabled = false;
    WebhookFormat format = WebhookFormat::Json;
    NotificationSink limited;
    WebhookPoster poster;
};
