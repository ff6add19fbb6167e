// What an alert becomes for a webhook receiver of each kind: a generic JSON object, an ntfy
// message (plain text with title, priority and tags headers) or a Slack/Mattermost incoming
// webhook ({"text": ...}). Bodies are built with the JSON library, and headers only ever hold
// this program's own words, so nothing an attacker chose can break the body or add a header.
#pragma once

#include "outputs/notifications/NotificationSink.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class WebhookFormat { Json, Ntfy, Slack };

// "json", "ntfy", "slack" (also "mattermost"), without regard to case; nullopt for another.
std::optional<WebhookFormat> ParseWebhookFormat(std::string_view text);

struct WebhookRequest {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
};

// The machine an alert comes from: with many machines, an alert must say which was attacked.
struct AlertOrigin {
    std::string host;  // the host name
    std::string name;  // the name the user gave it ("machinename"), or empty
};

// The title names the machine ("Zembrik: attack on office-pc (ws17)"); the generic JSON body
// also has it as "machine": {"host": ..., "name": ... or null}.
WebhookRequest MakeWebhookRequest(WebhookFormat format, const NotificationSink::Alert& alert,
                                  const AlertOrigin& origin);

// The receiver's own header from the "webhookheader" setting, "Name: value"; nullopt when it is
// not one header line with a name.
std::optional<std::pair<std::string, std::string>> ParseHeaderLine(std::string_view line);
