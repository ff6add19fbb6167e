// libFuzzer target for the address texts users and senders hand in: address ranges as the
// history and the ignore rules read them. The input's first field is a range or an ignore entry,
// the second an address. No text crashes them; a range's text reads back as the same range; its
// stored low end is never above its high end; an address reads back from its text; the history's
// stored range holds an address exactly when the range does, and the ignore rules ignore an
// address inside a range they read from the same text.
#include "address/AddressRange.h"
#include "history/StoredAddress.h"
#include "watch/IgnoreRules.h"

#include "FuzzInput.h"

#include <sys/socket.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> fields = FuzzFields(data, size);
    if (fields.empty()) {
        return 0;
    }
    const std::string& entry = fields[0];
    const std::string address = fields.size() > 1 ? fields[1] : "192.0.2.7";

    const std::optional<zembrik::AddressRange> range = zembrik::AddressRange::Parse(entry);
    std::optional<StoredRange> stored;
    if (range) {
        FuzzCheck(zembrik::AddressRange::Parse(range->Text()) == range,
                  "a range's text reads back as the range");
        stored = StoredRangeOf(*range);
        FuzzCheck(stored->low.size() == 16 && stored->high.size() == 16,
                  "a range's ends are stored addresses");
        FuzzCheck(stored->low <= stored->high, "a range's low end is not above its high end");
    }

    IgnoreList list{};
    list[0] = entry;
    const IgnoreRules rules(list);
    const std::optional<zembrik::IpAddress> sender = zembrik::IpAddress::Parse(address);
    if (sender) {
        FuzzCheck(sender->Family() == AF_INET || sender->Family() == AF_INET6,
                  "a parsed address is IPv4 or IPv6");
        FuzzCheck(zembrik::IpAddress::Parse(sender->Text()) == sender,
                  "an address text reads back");
        const QByteArray bytes = StoredAddress(*sender);
        FuzzCheck(bytes.size() == 16, "an address is stored in 16 bytes");
        rules.Ignores(*sender, fields.size() > 2 ? fields[2] : "");
        if (range) {
            // Within one family the stored bounds are the range; across families the history
            // leaves the IPv4 block out of the IPv6 ranges that span it.
            const bool between = stored->low <= bytes && bytes <= stored->high;
            if (sender->Family() == range->Network().Family()) {
                FuzzCheck(between == range->Contains(*sender),
                          "the stored range holds what the range holds");
            }
            if (range->Contains(*sender)) {
                FuzzCheck(rules.Ignores(*sender, ""), "an address in a range is ignored by it");
            }
        }
    }
    return 0;
}
