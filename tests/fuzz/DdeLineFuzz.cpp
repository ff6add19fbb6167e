// libFuzzer target for the chat-client link's line format: the input's first byte is the
// separator that cuts the rest into fields, and those fields must come back whole from the
// line they compose. Built only with a compiler that has -fsanitize=fuzzer; the table test in
// tests/platform checks the same property in every build.
#include "platform/DdeLineRoundTrip.h"

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0) {
        FuzzCheck(DdeLineRoundTrips(FuzzFields(data, size)), "the fields come back whole");
    }
    return 0;
}
