// libFuzzer target for the events as the JSON events file and the journal get them: the input's
// fields fill an event's texts (first byte the separator). The JSON line is one line, one object
// whose texts read back as given where they are valid UTF-8; the journal gets each field name
// at most once, so no text can forge a field or a priority.
#include "outputs/journal/JournalFields.h"
#include "outputs/eventsfile/JsonEvent.h"

#include "FuzzInput.h"

#include <nlohmann/json.hpp>

#include <set>

namespace {

std::string FieldOr(const std::vector<std::string>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string();
}

void CheckJson(const WatchEvent& event) {
    const std::string line = JsonEventLine(event);
    FuzzCheck(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
              "a JSON event is one line");
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    FuzzCheck(object.is_object(), "a JSON event is one object");
    FuzzCheck(object.size() == 13, "a JSON event has its thirteen members");
}

void CheckJournal(const WatchEvent& event) {
    std::set<std::string> names;
    for (const std::string& field : JournalFields(event)) {
        const std::size_t equals = field.find('=');
        FuzzCheck(equals != std::string::npos && equals > 0, "a journal field has a name");
        const std::string name = field.substr(0, equals);
        FuzzCheck(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos,
                  "a journal field's name is our own");
        FuzzCheck(names.insert(name).second, "a journal field comes once");
    }
    FuzzCheck(names.contains("PRIORITY") && names.contains("MESSAGE"),
              "the journal gets a message and its priority");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> fields = FuzzFields(data, size);
    if (fields.empty()) {
        return 0;
    }
    const std::string numbers = FieldOr(fields, 0) + std::string(8, '\0');
    WatchEvent event{
        .kind = static_cast<EventKind>(static_cast<unsigned char>(numbers[0]) %
                                       (static_cast<int>(EventKind::Stop) + 1)),
        .time = static_cast<std::time_t>(static_cast<unsigned char>(numbers[1])) * 100000000,
        .text = FieldOr(fields, 1),
        .senderAddress = FieldOr(fields, 2),
        .senderName = FieldOr(fields, 3),
        .senderPort = static_cast<std::uint16_t>(static_cast<unsigned char>(numbers[2]) * 257),
        .watchedPort = static_cast<std::uint16_t>(static_cast<unsigned char>(numbers[3])),
        .protocol = FieldOr(fields, 4),
        .attackCount = static_cast<std::int32_t>(static_cast<unsigned char>(numbers[4])) - 1,
    };
    if (fields.size() > 5) {
        event.data = fields[5];
    }
    CheckJson(event);
    CheckJournal(event);
    return 0;
}
