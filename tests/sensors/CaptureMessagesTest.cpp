// The messages between Zembrik and the capture helper: what one side encodes the other decodes
// to the same value, and the receiver refuses every message that is truncated, too long, of an
// unknown type or with a field out of range, as a hostile helper or caller would send.
#include "sensors/CaptureMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace capturewire;

// Throws std::bad_optional_access on text that does not parse, so a mistyped address stops the
// test at once.
zembrik::IpAddress Address(const std::string& text) {
    return zembrik::IpAddress::Parse(text).value();
}

// The trailing fields default to 0, 0 and false, so most cases name only kind, sender, port and
// count.
ProbeFinding Finding(ProbeKind kind, const std::string& sender, std::uint16_t port,
                     std::int64_t count, std::uint16_t senderPort = 0, std::uint8_t flags = 0,
                     bool folded = false) {
    return ProbeFinding{.kind = kind,
                        .address = Address(sender),
                        .port = port,
                        .count = count,
                        .senderPort = senderPort,
                        .flags = flags,
                        .folded = folded};
}

// A well-formed finding from 192.0.2.7, FIN, port 8080, count 3, to cut and spoil.
Bytes GoodFinding() {
    return Encode(Finding(ProbeKind::Fin, "192.0.2.7", 8080, 3, 40000));
}

TEST(CaptureMessages, FindingsOfEveryKindAndFamilyComeBackAsSent) {
    // Covers each kind, both families and an IPv4-mapped text, with the edges port 65535, sender
    // port 0 and 65535, count maxFindingCount, folded set, and OddFlags keeping its flags byte.
    const std::vector<ProbeFinding> findings = {
        Finding(ProbeKind::HalfOpen, "127.0.0.1", 1, 1, 50000),
        Finding(ProbeKind::Fin, "10.1.2.3", 65535, 70000, 0, 0, true),
        Finding(ProbeKind::Null, "::1", 22, 1, 1),
        Finding(ProbeKind::Xmas, "2001:db8::7:0:1", 443, maxFindingCount, 65535),
        Finding(ProbeKind::HalfOpen, "::ffff:192.0.2.1", 80, 2, 0, 0, true),
        Finding(ProbeKind::Ack, "192.0.2.9", 139, 1, 61000),
        Finding(ProbeKind::Maimon, "2001:db8::9", 139, 4, 0, 0, true),
        Finding(ProbeKind::OddFlags, "192.0.2.9", 139, 1, 61001, 0x28),
        Finding(ProbeKind::Fragmented, "192.0.2.10", 445, 1, 61002),
    };
    for (const ProbeFinding& finding : findings) {
        const std::optional<HelperMessage> decoded = DecodeHelperMessage(Encode(finding));
        ASSERT_TRUE(decoded) << finding.address.Text();
        // std::get throws if the decoder returned another alternative, so this also checks that a
        // finding, not some other message, came back.
        EXPECT_EQ(std::get<ProbeFinding>(*decoded), finding);
    }
}

TEST(CaptureMessages, StatusesComeBackAsSent) {
    for (const CaptureState state : {CaptureState::Capturing, CaptureState::NoPermission,
                                     CaptureState::NoDevice, CaptureState::Failed}) {
        // A status is the type byte 'S' and one state byte; the hostile cases show a state byte of
        // 4, a missing state byte and an extra byte all refused.
        const std::optional<HelperMessage> decoded =
            DecodeHelperMessage(Encode(CaptureStatus{state}));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::get<CaptureStatus>(*decoded).state, state);
    }
}

TEST(CaptureMessages, PortRequestsComeBackAsSent) {
    std::vector<std::uint16_t> many;
    // Fills 1 to maxPorts, so the largest allowed request round-trips next to the empty one.
    for (std::size_t i = 1; i <= maxPorts; ++i) {
        many.push_back(static_cast<std::uint16_t>(i));
    }
    for (const WatchPorts& request :
         {WatchPorts{}, WatchPorts{{22}}, WatchPorts{{1, 65535, 8080}}, WatchPorts{many}}) {
        EXPECT_EQ(DecodeRequest(Encode(request)), request);
    }
}

TEST(CaptureMessages, FindingsThatCannotBeSentEncodeToNothing) {
    // Each breaks one rule the decoder also enforces: no address set, port 0, count 0, count past
    // maxFindingCount, flags 0x20 on FIN; Encode yields an empty buffer instead of a message the
    // other side would refuse.
    EXPECT_TRUE(Encode(ProbeFinding{.kind = ProbeKind::Fin, .port = 80}).empty());
    EXPECT_TRUE(Encode(Finding(ProbeKind::Fin, "127.0.0.1", 0, 1)).empty());
    EXPECT_TRUE(Encode(Finding(ProbeKind::Fin, "127.0.0.1", 80, 0)).empty());
    EXPECT_TRUE(Encode(Finding(ProbeKind::Fin, "127.0.0.1", 80, maxFindingCount + 1)).empty());
    EXPECT_TRUE(Encode(Finding(ProbeKind::Fin, "127.0.0.1", 80, 1, 0, 0x20)).empty());
}

struct Hostile {
    const char* what;
    Bytes message;
};

// vector::at throws std::out_of_range past the end, so a wrong index fails the test instead of
// writing past the buffer.
Bytes With(Bytes message, std::size_t at, std::uint8_t value) {
    message.at(at) = value;
    return message;
}

Bytes Cut(Bytes message, std::size_t length) {
    message.resize(length);
    return message;
}

// Pads with zero bytes: trailing garbage or, with maxMessageBytes extra, a message over the limit.
Bytes Longer(Bytes message, std::size_t extra) {
    message.resize(message.size() + extra, 0);
    return message;
}

TEST(CaptureMessages, TheHelpersMalformedMessagesAreRefused) {
    const Bytes good = GoodFinding();
    // The offsets below follow this layout: type at 0, kind at 1, family at 2, sixteen address
    // bytes at 3 to 18, port at 19 and 20, count at 21 to 28, sender port at 29 and 30, flags at
    // 31, folded at 32.
    ASSERT_EQ(good.size(), 33u);
    ASSERT_TRUE(DecodeHelperMessage(good));
    std::vector<Hostile> hostile = {
        {"empty", {}},
        {"unknown type", With(good, 0, 'X')},
        {"a request's type", Encode(WatchPorts{{80}})},
        {"kind 0", With(good, 1, 0)},
        {"kind past the last", With(good, 1, 9)},
        {"family 5", With(good, 2, 5)},
        {"IPv4 with bytes past its four", With(good, 2 + 1 + 4, 1)},
        {"IPv4 spelt as IPv4-mapped IPv6",
         [&] {
             // ::ffff:a.b.c.d: the four IPv4 bytes move to the end behind 0xffff.
             Bytes message = With(good, 2, 6);
             // Copies from good, not from message, so the fills below may come in either order;
             // the four IPv4 bytes land at message bytes 15 to 18.
             std::copy_n(good.begin() + 3, 4, message.begin() + 3 + 12);
             // Address bytes 0 to 9 become zero and 10 and 11 become 0xff, all under family byte
             // 6.
             std::fill_n(message.begin() + 3, 10, 0);
             std::fill_n(message.begin() + 3 + 10, 2, 0xff);
             return message;
         }()},
        {"port 0", With(With(good, 19, 0), 20, 0)},
        {"count 0",
         [&] {
             // Keeps bytes 0 to 20, puts eight zero bytes where the count was and appends bytes 29
             // to 32, so only the count changes and the length stays 33.
             Bytes message = Longer(Cut(good, 21), 8);
             message.insert(message.end(), good.begin() + 29, good.end());
             return message;
         }()},
        {"count past the largest", With(good, 21, 0x80)},
        {"count just past the largest",
         [&] {
             // The same splice as for count 0, with the count bytes 00 00 00 00 80 00 00 00.
             Bytes message = Cut(good, 21);
             for (const std::uint8_t byte : {0, 0, 0, 0, 0x80, 0, 0, 0}) {
                 message.push_back(byte);
             }
             message.insert(message.end(), good.begin() + 29, good.end());
             return message;
         }()},
        {"flags on a kind without them", With(good, 31, 0x20)},
        {"folded neither 0 nor 1", With(good, 32, 2)},
        {"status past the last", Bytes{'S', 4}},
        {"status without its state", Bytes{'S'}},
        {"status too long", Bytes{'S', 0, 0}},
        {"oversized", Longer(good, maxMessageBytes)},
    };
    for (std::size_t length = 0; length < good.size(); ++length) {
        hostile.push_back({"truncated", Cut(good, length)});
    }
    // One to three trailing zero bytes: having enough bytes is not enough, the length must be
    // exact.
    for (std::size_t extra = 1; extra <= 3; ++extra) {
        hostile.push_back({"with bytes after it", Longer(good, extra)});
    }
    // Every single byte set to each of a few values: anything that still decodes must decode to a
    // finding whose fields are in range.
    for (std::size_t at = 0; at < good.size(); ++at) {
        // 33 positions times four values gives 132 variants; these need not be refused, and one
        // that decodes to a status goes unchecked.
        for (const std::uint8_t value : {0x00, 0x01, 0x7f, 0xff}) {
            const std::optional<HelperMessage> decoded = DecodeHelperMessage(With(good, at, value));
            if (decoded && std::holds_alternative<ProbeFinding>(*decoded)) {
                const ProbeFinding& finding = std::get<ProbeFinding>(*decoded);
                EXPECT_NE(finding.port, 0) << at;
                EXPECT_GT(finding.count, 0) << at;
                EXPECT_FALSE(finding.address.Text().empty()) << at;
            }
        }
    }
    // Each failure prints the label and the size, which tells the truncated prefixes apart.
    for (const Hostile& message : hostile) {
        EXPECT_FALSE(DecodeHelperMessage(message.message))
            << message.what << " (" << message.message.size() << " bytes)";
    }
}

TEST(CaptureMessages, MalformedRequestsAreRefused) {
    const Bytes good = Encode(WatchPorts{{22, 80}});
    // The cases below follow this layout: 'P', a two-byte port count with its high byte first,
    // then two bytes per port; 1 + 2 + 2 * 2 = 7.
    ASSERT_EQ(good.size(), 7u);
    std::vector<Hostile> hostile = {
        {"empty", {}},
        {"type only", Bytes{'P'}},
        {"unknown type", With(good, 0, 'Q')},
        {"a finding", GoodFinding()},
        {"count above the ports given", With(good, 2, 3)},
        {"count below the ports given", With(good, 2, 1)},
        {"more ports than allowed",
         [] {
             // Claims maxPorts + 1 ports and supplies that many, each 0x0101, so the length fits
             // and only the count breaks the limit.
             Bytes many = {'P', static_cast<std::uint8_t>((maxPorts + 1) >> 8),
                           static_cast<std::uint8_t>(maxPorts + 1)};
             many.resize(3 + 2 * (maxPorts + 1), 1);
             return many;
         }()},
        {"port 0", With(With(good, 5, 0), 6, 0)},
        {"odd trailing byte", Longer(good, 1)},
    };
    for (std::size_t length = 0; length < good.size(); ++length) {
        hostile.push_back({"truncated", Cut(good, length)});
    }
    for (const Hostile& message : hostile) {
        EXPECT_FALSE(DecodeRequest(message.message))
            << message.what << " (" << message.message.size() << " bytes)";
    }
}

}  // namespace
