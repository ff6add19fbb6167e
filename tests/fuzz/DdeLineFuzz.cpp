// libFuzzer target for the chat-client link's line format: the input's first byte is the
// separator that cuts the rest into fields, and those fields must come back whole from the
// line they compose. Built only with a compiler that has -fsanitize=fuzzer; the table test in
// tests/platform checks the same property in every build.
#include "platform/DdeLineRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> FieldsOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    const char separator = static_cast<char>(data[0]);
    for (std::size_t i = 1; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == separator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (!DdeLineRoundTrips(FieldsOf(data, size))) {
        std::abort();
    }
    return 0;
}
