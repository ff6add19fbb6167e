/*
 * Turns a watch event into the "NAME=value" strings that JournalSink sends to the journal, with
 * JournalPriority choosing the PRIORITY field from the event's kind.
 */
#include "outputs/journal/JournalFields.h"

#include <syslog.h>

int JournalPriority(EventKind kind) {
    switch (kind) {
        case EventKind::Connection:
        case EventKind::Data:
        case EventKind::Disconnect:
        case EventKind::Datagram:
        case EventKind::Probe:
        case EventKind::DatagramsUnseen:
        case EventKind::AttacksFolded:
        case EventKind::Scan:
            return LOG_WARNING;
        case EventKind::Lockdown:
        case EventKind::PortDisabled:
            return LOG_NOTICE;
        case EventKind::PortError:
            return LOG_ERR;
        case EventKind::PortReady:
        case EventKind::PortClosed:
        case EventKind::ConnectionTimeout:
        case EventKind::Start:
        case EventKind::Stop:
            return LOG_INFO;
    }
    // Reached only when kind matches none of the cases above; such a value is logged at info.
    return LOG_INFO;
}

std::vector<std::string> JournalFields(const WatchEvent& event) {
    // These five fields appear for every event, even with an empty text or a count of 0; the
    // optional fields follow in a fixed order.
    std::vector<std::string> fields = {
        "MESSAGE=" + event.text,
        "PRIORITY=" + std::to_string(JournalPriority(event.kind)),
        "SYSLOG_IDENTIFIER=zembrik",
        "ZEMBRIK_EVENT=" + std::string(EventName(event.kind)),
        "ZEMBRIK_COUNT=" + std::to_string(event.attackCount),
    };
    // name + value works because std::string has an operator+ taking a C string on the left; an
    // empty value gives no field at all.
    const auto addText = [&fields](const char* name, const std::string& value) {
        if (!value.empty()) {
            fields.push_back(name + value);
        }
    };
    // Port 0 means no port here, so an event with watchedPort 22 and senderPort 0 gives
    // ZEMBRIK_DST_PORT=22 but no ZEMBRIK_SRC_PORT.
    const auto addPort = [&fields](const char* name, std::uint16_t port) {
        if (port != 0) {
            fields.push_back(name + std::to_string(port));
        }
    };
    addText("ZEMBRIK_SRC_ADDR=", event.senderAddress);
    addText("ZEMBRIK_SRC_HOST=", event.senderName);
    addPort("ZEMBRIK_SRC_PORT=", event.senderPort);
    addPort("ZEMBRIK_DST_PORT=", event.watchedPort);
    addText("ZEMBRIK_PROTO=", event.protocol);
    addText("ZEMBRIK_SCAN_RULE=", event.scanRule);
    addText("ZEMBRIK_SCAN_PORTS=", event.scanPorts);
    // An empty optional gives no field, while a held false still gives ZEMBRIK_SENDER_PROVEN=0.
    if (event.senderProven) {
        fields.push_back(std::string("ZEMBRIK_SENDER_PROVEN=") + (*event.senderProven ? "1" : "0"));
    }
    // Unlike addText, this adds the field even for an empty string, as long as the optional holds
    // one.
    if (event.data) {
        fields.push_back("ZEMBRIK_DATA=" + *event.data);
    }
    return fields;
}
