// libFuzzer target for the capture helper's messages, both ways: whatever the helper (or whoever
// took it over) sends is decoded without crashing; a finding that decodes is in range, of one
// family, and encodes back to exactly the bytes it came from (one encoding per finding); a port
// request that decodes encodes back the same.
#include "sensors/CaptureMessages.h"

#include "FuzzInput.h"

#include <sys/socket.h>

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the message's size, so that any read past its end is caught.
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    std::copy(data, data + size, copy.get());
    const std::span<const std::uint8_t> message(copy.get(), size);
    if (const std::optional<capturewire::HelperMessage> decoded =
            capturewire::DecodeHelperMessage(message)) {
        if (const auto* finding = std::get_if<ProbeFinding>(&*decoded)) {
            FuzzCheck(finding->port != 0, "a finding has a port");
            FuzzCheck(finding->count > 0 && finding->count <= capturewire::maxFindingCount,
                      "a finding's count is in range");
            FuzzCheck(finding->address.Family() == AF_INET || finding->address.Family() == AF_INET6,
                      "a finding's sender is an IPv4 or IPv6 address");
            const capturewire::Bytes again = capturewire::Encode(*finding);
            FuzzCheck(again.size() == size && std::equal(again.begin(), again.end(), data),
                      "a finding has one encoding");
        }
    }
    if (const std::optional<capturewire::WatchPorts> request =
            capturewire::DecodeRequest(message)) {
        FuzzCheck(request->ports.size() <= capturewire::maxPorts, "a request's ports are bounded");
        const capturewire::Bytes again = capturewire::Encode(*request);
        FuzzCheck(again.size() == size && std::equal(again.begin(), again.end(), data),
                  "a request has one encoding");
    }
    return 0;
}
