// libFuzzer target for the log line: whatever bytes a sender sends, the escaped text fits the
// room it was given, holds no control byte (so it can never start a second line) and is valid
// UTF-8, and the finished line is at most 255 bytes.
#include "events/EventLogLine.h"

#include "FuzzInput.h"

namespace {

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xc2) || lead > 0xf4 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool HasNoControlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is the room given, the rest the text.
    const std::size_t room = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string escaped = EscapeLogText(text, room);
    FuzzCheck(escaped.size() <= room, "the escaped text fits its room");
    FuzzCheck(HasNoControlByte(escaped), "the escaped text holds no control byte");
    FuzzCheck(IsValidUtf8(escaped), "the escaped text is valid UTF-8");

    const std::string line = ComposeLogLine(text, 1797106564);
    FuzzCheck(line.size() <= maxLogLineLength, "a log line is at most 255 bytes");
    FuzzCheck(HasNoControlByte(line), "a log line holds no control byte");
    return 0;
}
