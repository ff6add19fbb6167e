/*
 * Builds the event about a slot's port from its port text, read as a number, and its protocol
 * text.
 */
#include "watch/PortEvent.h"

#include <charconv>

namespace {

std::uint16_t PortNumberOf(const PortSlot& slot) {
    std::uint16_t number = 0;
    const std::string_view text = slot.configuration.port.View();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Empty text, trailing characters or a value above 65535 give 0, never a partial number.
    return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

}  // namespace

WatchEvent PortEvent(EventKind kind, const PortSlot& slot) {
    return {.kind = kind,
            .watchedPort = PortNumberOf(slot),
            .protocol = slot.configuration.protocol.Str()};
}
