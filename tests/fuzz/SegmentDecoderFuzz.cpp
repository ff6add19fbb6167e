// libFuzzer target for the packet decoder: the first byte picks the frame's kind (cooked header
// version 1 or 2, or a bare IP packet), the rest is the captured frame. No frame may crash it or
// read past its end (AddressSanitizer watches, with the frame in a buffer of its own size), and
// a decoded segment has an IPv4 or IPv6 address at each end, each with its text.
#include "sensors/SegmentDecoder.h"

#include "FuzzInput.h"

#include <pcap/dlt.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t length = size - 1;
    // A copy of exactly the frame's size, so that any read past its end is caught.
    const std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[length]);
    std::copy(data + 1, data + size, frame.get());
    std::optional<TcpSegment> segment;
    switch (data[0] % 3) {
        case 0:
            segment = DecodeFrame(DLT_LINUX_SLL, frame.get(), length);
            break;
        case 1:
            segment = DecodeFrame(DLT_LINUX_SLL2, frame.get(), length);
            break;
        default:
            segment = DecodeIpPacket(frame.get(), length);
            break;
    }
    if (segment) {
        // An IPv4-mapped IPv6 address is kept as the IPv4 address it carries, so the two ends of
        // an IPv6 packet may come out of different families.
        for (const zembrik::IpAddress* end : {&segment->source, &segment->destination}) {
            FuzzCheck(end->Family() == AF_INET || end->Family() == AF_INET6,
                      "both ends are IPv4 or IPv6 addresses");
        }
        FuzzCheck(
            !segment->source.Text().empty() && !segment->destination.Text().empty(),
            "both ends have an address text");
    }
    return 0;
}
