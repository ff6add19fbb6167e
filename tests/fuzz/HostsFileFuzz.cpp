// libFuzzer target for the hosts file that scripts reverse look-ups: any text is read without
// crashing, and an entry found for an address (the input's first word, and two fixed ones) has
// a name without blanks and a delay within ten minutes.
#include "net/HostsFileResolver.h"

#include "FuzzInput.h"

#include <sstream>

namespace {

void CheckEntryFor(const std::string& text, const zembrik::IpAddress& address) {
    std::istringstream file(text);
    const std::optional<HostsEntry> entry = FindHostsEntry(file, address);
    if (!entry) {
        return;
    }
    FuzzCheck(entry->name.find_first_of(" \t\n") == std::string::npos, "a name is one word");
    FuzzCheck(entry->delayMs >= 0 && entry->delayMs <= 10 * 60 * 1000,
              "a delay is within ten minutes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream words(text);
    std::string first;
    if (words >> first) {
        if (const std::optional<zembrik::IpAddress> address = zembrik::IpAddress::Parse(first)) {
            CheckEntryFor(text, *address);
        }
    }
    CheckEntryFor(text, *zembrik::IpAddress::Parse("127.0.0.1"));
    CheckEntryFor(text, *zembrik::IpAddress::Parse("::1"));
    return 0;
}
