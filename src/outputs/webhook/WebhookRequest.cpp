#include "outputs/webhook/WebhookRequest.h"

#include "outputs/eventsfile/JsonEvent.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace {

using Json = nlohmann::ordered_json;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
}

std::string Dump(const Json& json) {
    // Bytes that are not UTF-8 (the log texts escape them, but a summary may cut one) are
    // replaced rather than failing the alert.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Printable text only: the names go into a header line.
std::string Printable(std::string_view text) {
    std::string printable;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        printable += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    return printable;
}

std::string TitleOn(const std::string& title, const AlertOrigin& origin) {
    const std::string host = Printable(origin.host);
    const std::string name = Printable(origin.name);
    if (name.empty()) {
        return host.empty() ? title : title + " on " + host;
    }
    return title + " on " + name + (host.empty() || host == name ? "" : " (" + host + ")");
}

std::string GenericBody(const NotificationSink::Alert& alert, const AlertOrigin& origin) {
    Json body = {{"title", TitleOn(alert.title, origin)},
                 {"text", alert.text},
                 {"machine",
                  {{"host", origin.host},
                   {"name", origin.name.empty() ? Json(nullptr) : Json(origin.name)}}}};
    if (alert.event != nullptr) {
        body["event"] = Json::parse(JsonEventLine(*alert.event));
    } else {
        body["event"] = nullptr;
    }
    body["summarized"] = alert.summarized;
    return Dump(body);
}

// Chat services turn "<!channel>", links and markdown into actions and formatting. The alert's
// text goes into a code block, where they are shown as typed; the characters Slack reserves are
// escaped as it asks, and a backtick cannot close the block early.
std::string ChatText(const NotificationSink::Alert& alert, const std::string& title) {
    std::string text;
    for (const char c : alert.text) {
        switch (c) {
            case '&':
                text += "&amp;";
                break;
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            case '`':
                text += '\'';
                break;
            default:
                text += c;
        }
    }
    return title + "\n```\n" + text + "\n```";
}

}  // namespace

std::optional<WebhookFormat> ParseWebhookFormat(std::string_view text) {
    const std::string name = Lower(Trimmed(text));
    if (name == "json" || name.empty()) {
        return WebhookFormat::Json;
    }
    if (name == "ntfy") {
        return WebhookFormat::Ntfy;
    }
    if (name == "slack" || name == "mattermost") {
        return WebhookFormat::Slack;
    }
    return std::nullopt;
}

WebhookRequest MakeWebhookRequest(WebhookFormat format, const NotificationSink::Alert& alert,
                                  const AlertOrigin& origin) {
    const std::string title = TitleOn(alert.title, origin);
    switch (format) {
        case WebhookFormat::Ntfy:
            // ntfy takes the body as the message, shown as plain text.
            return {.body = alert.text,
                    .headers = {{"Content-Type", "text/plain; charset=utf-8"},
                                {"Title", title},
                                {"Priority", alert.event != nullptr ? "high" : "default"},
                                {"Tags", "rotating_light,zembrik"}}};
        case WebhookFormat::Slack:
            return {.body = Dump(Json{{"text", ChatText(alert, title)}}),
                    .headers = {{"Content-Type", "application/json"}}};
        case WebhookFormat::Json:
            break;
    }
    return {.body = GenericBody(alert, origin), .headers = {{"Content-Type", "application/json"}}};
}

std::optional<std::pair<std::string, std::string>> ParseHeaderLine(std::string_view line) {
    // No control byte but the tab a field value may hold: a NUL, CR or LF would end the
    // header early or start another on the wire.
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || control) {
        return std::nullopt;
    }
    const std::string name = Trimmed(line.substr(0, colon));
    const bool tokenName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
    if (!tokenName) {
        return std::nullopt;
    }
    return std::make_pair(name, Trimmed(line.substr(colon + 1)));
}
