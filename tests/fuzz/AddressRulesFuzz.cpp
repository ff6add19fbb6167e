// libFuzzer target for the address texts users and senders hand in: the history's address ranges
// and the ignore rules. The input's first field is a range or an ignore entry, the second an
// address. No text crashes them; a range's low end is never above its high end; an address
// reads back from its stored form; an address inside a range the history reads is inside it by
// the ignore rules too, which read the same CIDR text, where both are of one family.
#include "history/AddressRange.h"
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

    const std::optional<AddressRange> range = ParseAddressRange(entry);
    if (range) {
        FuzzCheck(range->low.size() == 16 && range->high.size() == 16,
                  "a range's ends are stored addresses");
        FuzzCheck(range->low <= range->high, "a range's low end is not above its high end");
    }
    const QByteArray bytes = AddressBytes(address);
    if (!bytes.isEmpty()) {
        FuzzCheck(bytes.size() == 16, "an address is stored in 16 bytes");
        FuzzCheck(AddressBytes(AddressText(bytes)) == bytes, "an address text reads back");
    }

    IgnoreList list{};
    list[0] = entry;
    const IgnoreRules rules(list);
    const std::optional<zembrik::IpAddress> sender = zembrik::IpAddress::Parse(address);
    if (sender) {
        FuzzCheck(sender->Family() == AF_INET || sender->Family() == AF_INET6,
                  "a parsed address is IPv4 or IPv6");
        rules.Ignores(*sender, fields.size() > 2 ? fields[2] : "");
        // Compared within one family: the history's IPv6 ranges also span the IPv4 addresses
        // it stores mapped, the ignore rules' do not.
        const std::optional<zembrik::IpAddress> network =
            zembrik::IpAddress::Parse(std::string_view(entry).substr(0, entry.find('/')));
        const bool sameFamily = network && network->Family() == sender->Family();
        if (range && sameFamily && IgnoreRules::IsRange(entry) && !bytes.isEmpty() &&
            range->low <= bytes && bytes <= range->high) {
            FuzzCheck(rules.Ignores(*sender, ""), "an address in a range is ignored by it");
        }
    }
    return 0;
}
