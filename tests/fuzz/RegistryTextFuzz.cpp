// libFuzzer target for the settings file's text: any bytes are read without crashing, and what
// was read, written out again, reads back the same with no problem reported.
#include "platform/RegistryText.h"

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const platform::ParsedRegistryText parsed = platform::ParseRegistryText(text);
    const std::string written = platform::FormatRegistryText(parsed.image);
    const platform::ParsedRegistryText again = platform::ParseRegistryText(written);
    FuzzCheck(again.problems.empty(), "the written text reads without problems");
    FuzzCheck(platform::FormatRegistryText(again.image) == written,
              "the written text reads back to the same settings");
    return 0;
}
