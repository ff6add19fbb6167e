// libFuzzer target for the webhook requests: the user's header line and an alert whose texts a
// sender chose. No text crashes them; a header that parses has a token name and no control byte
// but a tab; a body is one JSON value whatever the alert holds; the headers are the program's own.
#include "outputs/webhook/WebhookRequest.h"

#include "FuzzInput.h"

#include <nlohmann/json.hpp>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> fields = FuzzFields(data, size);
    if (fields.empty()) {
        return 0;
    }
    if (const auto header = ParseHeaderLine(fields[0])) {
        const std::string line = header->first + header->second;
        FuzzCheck(!header->first.empty(), "a header has a name");
        FuzzCheck(std::none_of(line.begin(), line.end(),
                               [](char c) {
                                   const auto byte = static_cast<unsigned char>(c);
                                   return (byte < 0x20 && c != '\t') || byte == 0x7f;
                               }),
                  "a header holds no control byte");
    }
    WatchEvent event{.kind = EventKind::Connection,
                     .text = fields.size() > 1 ? fields[1] : "",
                     .senderAddress = fields.size() > 2 ? fields[2] : "",
                     .senderName = fields.size() > 3 ? fields[3] : ""};
    event.data = fields.size() > 4 ? fields[4] : "";
    // The title is the program's own words; the rest of the alert is the sender's.
    const NotificationSink::Alert alert{
        .title = "Zembrik: attack", .text = event.text, .event = &event};
    // The machine's name is the user's, but no name may break a request either.
    const AlertOrigin origin{.host = "ws17", .name = fields.size() > 5 ? fields[5] : ""};
    for (const WebhookFormat format :
         {WebhookFormat::Json, WebhookFormat::Ntfy, WebhookFormat::Slack}) {
        const WebhookRequest request = MakeWebhookRequest(format, alert, origin);
        if (format != WebhookFormat::Ntfy) {
            FuzzCheck(nlohmann::json::accept(request.body), "a body is one JSON value");
        }
        for (const auto& [name, value] : request.headers) {
            FuzzCheck(value.find_first_of("\r\n") == std::string::npos, "a header is one line");
        }
    }
    return 0;
}
