// The frame decoder on hand-built frames of the "any" device: both cooked header versions, IPv4
// and IPv6 (with extension headers), and every way a hostile or cut frame must give nothing.
#include "sensors/SegmentDecoder.h"

#include <pcap/dlt.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Frame = std::vector<std::uint8_t>;

// Appends the value high byte first, in network order: 42001 (0xA411) becomes A4 then 11.
void Put16(Frame& frame, std::uint16_t value) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value));
}

// A TCP header of `size` bytes (options zeroed) announcing `dataOffset` words.
Frame TcpHeader(std::uint16_t from, std::uint16_t to, std::uint8_t flags,
                std::uint8_t dataOffset = 5, std::size_t size = 20) {
    Frame tcp;
    Put16(tcp, from);
    Put16(tcp, to);
    tcp.insert(tcp.end(), {0x12, 0x34, 0x56, 0x78});  // sequence number
    tcp.resize(12, 0);                                // acknowledgement number
    // The data offset fills the high nibble of byte 12, so 5 becomes 0x50; the flags are byte 13.
    tcp.push_back(static_cast<std::uint8_t>(dataOffset << 4));
    tcp.push_back(flags);
    // Zero-fills to size, including the checksum at bytes 16-17. Size is independent of
    // dataOffset, so a header may claim more or fewer words than it carries.
    tcp.resize(size, 0);
    return tcp;
}

// An IPv6 extension header of 8 bytes: next header, length 0, and six bytes of its own.
Frame Extension(std::uint8_t next, std::initializer_list<std::uint8_t> rest = {0, 0, 0, 0, 0, 0}) {
    Frame header = {next, 0};
    header.insert(header.end(), rest);
    return header;
}

// Concatenates the parts in order; used to lay extension headers in front of a TCP header.
Frame Joined(std::initializer_list<Frame> parts) {
    Frame joined;
    for (const Frame& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// Builds a 20-byte IPv4 header with a five-word length and a zero checksum. fragment fills the
// whole flags-and-offset field, so 0x0010 is a nonzero offset of 16 eight-byte units.
Frame Ipv4(const Frame& payload, std::uint8_t protocol = 6, std::uint16_t fragment = 0) {
    Frame ip = {0x45, 0};
    // Total length counts header and payload: a 20-byte TCP header gives 40.
    Put16(ip, static_cast<std::uint16_t>(20 + payload.size()));
    Put16(ip, 0);
    Put16(ip, fragment);
    ip.push_back(64);
    ip.push_back(protocol);
    Put16(ip, 0);
    ip.insert(ip.end(), {192, 0, 2, 7, 127, 0, 0, 1});
    ip.insert(ip.end(), payload.begin(), payload.end());
    return ip;
}

// IPv6 from 2001:db8::7 to ::1, with the given first next-header value.
Frame Ipv6(const Frame& payload, std::uint8_t next = 6) {
    Frame ip = {0x60, 0, 0, 0};
    // The payload length covers the extension headers plus TCP, not the 40-byte fixed header.
    Put16(ip, static_cast<std::uint16_t>(payload.size()));
    ip.push_back(next);
    ip.push_back(64);
    const Frame source = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    Frame destination(16, 0);
    destination[15] = 1;
    ip.insert(ip.end(), source.begin(), source.end());
    ip.insert(ip.end(), destination.begin(), destination.end());
    ip.insert(ip.end(), payload.begin(), payload.end());
    return ip;
}

// Builds the 16-byte first cooked header: packet type, hardware type, a zero address length, eight
// zero address bytes, then the EtherType at bytes 14-15.
Frame Sll(const Frame& packet, std::uint16_t etherType, std::uint16_t packetType = 0) {
    Frame frame;
    Put16(frame, packetType);
    Put16(frame, 772);  // ARPHRD_LOOPBACK
    Put16(frame, 0);
    frame.resize(14, 0);
    Put16(frame, etherType);
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

// Builds the 20-byte second cooked header: EtherType first, then zeros over the reserved bytes,
// the interface index at 4-7 and the hardware type. The packet type goes at byte 10, followed by
// zeros to the end.
Frame Sll2(const Frame& packet, std::uint16_t etherType, std::uint8_t packetType = 0) {
    Frame frame;
    Put16(frame, etherType);
    frame.resize(10, 0);
    frame.push_back(packetType);
    frame.resize(20, 0);
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

// Hands the decoder exactly the vector's bytes, so frame length is whatever the test built or cut.
std::optional<TcpSegment> Decode(int linkType, const Frame& frame) {
    return DecodeFrame(linkType, frame.data(), frame.size());
}

TEST(SegmentDecoderTest, ReadsPortsFlagsAndAddressesOfIpv4InBothCookedHeaders) {
    const Frame packet = Ipv4(TcpHeader(40000, 42001, 0x29));
    // One IP packet under both cooked headers; the decoder must find it at byte 16 in one and byte
    // 20 in the other.
    for (const auto& [linkType, frame] :
         {std::pair{DLT_LINUX_SLL, Sll(packet, 0x0800)}, {DLT_LINUX_SLL2, Sll2(packet, 0x0800)}}) {
        const std::optional<TcpSegment> segment = Decode(linkType, frame);
        ASSERT_TRUE(segment) << linkType;
        EXPECT_EQ(segment->sourcePort, 40000);
        EXPECT_EQ(segment->destinationPort, 42001);
        EXPECT_EQ(segment->flags, 0x29);
        EXPECT_EQ(segment->sequence, 0x12345678u);
        EXPECT_EQ(segment->source.Text(), "192.0.2.7");
        EXPECT_EQ(segment->destination.Text(), "127.0.0.1");
        EXPECT_FALSE(segment->outgoing);
    }
}

TEST(SegmentDecoderTest, MarksSegmentsTheCaptureSawLeaving) {
    const Frame packet = Ipv4(TcpHeader(42001, 40000, 0x12));
    // Packet type 4 marks, in both header versions, a frame the host itself sent.
    EXPECT_TRUE(Decode(DLT_LINUX_SLL, Sll(packet, 0x0800, 4))->outgoing);
    EXPECT_TRUE(Decode(DLT_LINUX_SLL2, Sll2(packet, 0x0800, 4))->outgoing);
}

TEST(SegmentDecoderTest, ReadsIpv6WithItsCanonicalAddressText) {
    const std::optional<TcpSegment> segment =
        Decode(DLT_LINUX_SLL, Sll(Ipv6(TcpHeader(50000, 22, 0x02)), 0x86dd));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->source.Text(), "2001:db8::7");
    EXPECT_EQ(segment->destination.Text(), "::1");
    EXPECT_EQ(segment->destinationPort, 22);
    EXPECT_EQ(segment->flags, 0x02);
}

TEST(SegmentDecoderTest, WalksIpv6ExtensionHeadersToTheTcpHeader) {
    // Hop-by-hop options (8 bytes) then a first fragment (offset 0) then TCP.
    Frame chain = {44, 0, 1, 4, 0, 0, 0, 0};
    // Fragment header: next header 6, offset field 0x0001 (offset 0 with more fragments set),
    // identification 9.
    chain.insert(chain.end(), {6, 0, 0, 1, 0, 0, 0, 9});
    const Frame tcp = TcpHeader(50000, 42001, 0x01);
    chain.insert(chain.end(), tcp.begin(), tcp.end());
    // First next-header 0 is hop-by-hop, so the decoder must walk two headers before TCP.
    const std::optional<TcpSegment> segment = Decode(DLT_LINUX_SLL2, Sll2(Ipv6(chain, 0), 0x86dd));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->destinationPort, 42001);
    EXPECT_EQ(segment->flags, 0x01);
}

TEST(SegmentDecoderTest, FindsTcpBehindEveryChainOfIpv6ExtensionHeaders) {
    const Frame tcp = TcpHeader(50000, 42001, 0x02);
    // The second argument of each Ipv6 call names the first header: 0 hop-by-hop, 60 destination
    // options, 44 fragment, 43 routing. The last header in every chain names 6.
    const std::vector<std::pair<const char*, Frame>> chains = {
        // Routing with no segments left; a fragment at offset 0 without more to come.
        {"hop-by-hop, routing, atomic fragment, destination options",
         Ipv6(Joined({Extension(43), Frame{44, 0, 0, 0, 0, 0, 0, 0},
                      Extension(60, {0, 0, 0, 0, 0, 1}), Extension(6), tcp}),
              0)},
        {"destination options", Ipv6(Joined({Extension(6), tcp}), 60)},
        {"atomic fragment", Ipv6(Joined({Frame{6, 0, 0, 0, 0, 0, 0, 9}, tcp}), 44)},
        {"routing", Ipv6(Joined({Frame{6, 0, 0, 0, 0, 0, 0, 0}, tcp}), 43)},
    };
    for (const auto& [name, packet] : chains) {
        const std::optional<TcpSegment> segment = Decode(DLT_LINUX_SLL, Sll(packet, 0x86dd));
        ASSERT_TRUE(segment) << name;
        EXPECT_EQ(segment->destinationPort, 42001) << name;
        EXPECT_EQ(segment->flags, 0x02) << name;
        // A whole TCP header follows every chain, so none may be marked cut.
        EXPECT_FALSE(segment->flagsCutOff) << name;
    }
}

TEST(SegmentDecoderTest, AFirstFragmentCutBeforeTheFlagsGivesItsPortsMarkedCut) {
    // Keeping 8 bytes leaves the ports and the sequence number but drops the data offset and flags
    // at bytes 12 and 13.
    Frame eightBytes = TcpHeader(40000, 42001, 0x02);
    eightBytes.resize(8);
    // IPv4 "more fragments"; IPv6 a fragment header with offset 0 and M set.
    const Frame v4 = Ipv4(eightBytes, 6, 0x2000);
    Frame v4Padded = v4;  // a link pads a short frame with zeros, which are no flags
    // The IPv4 total length still says 28 (20 + 8). The decoder must stop there and not read the
    // 18 zeros as the rest of the TCP header.
    v4Padded.resize(v4.size() + 18, 0);
    const Frame v6 = Ipv6(Joined({Frame{6, 0, 0, 1, 0, 0, 0, 9}, eightBytes}), 44);
    for (const auto& [name, packet, etherType] : {std::tuple{"IPv4", v4, 0x0800},
                                                  {"IPv4 padded", v4Padded, 0x0800},
                                                  {"IPv6", v6, 0x86dd}}) {
        const std::optional<TcpSegment> segment =
            Decode(DLT_LINUX_SLL, Sll(packet, static_cast<std::uint16_t>(etherType)));
        ASSERT_TRUE(segment) << name;
        EXPECT_TRUE(segment->flagsCutOff) << name;
        EXPECT_EQ(segment->sourcePort, 40000) << name;
        EXPECT_EQ(segment->destinationPort, 42001) << name;
        // Flags that were never captured read as zero; flagsCutOff tells them apart from a real
        // zero.
        EXPECT_EQ(segment->flags, 0) << name;
    }
}

TEST(SegmentDecoderTest, AFirstFragmentHoldingTheFlagsIsReadAsASegment) {
    // "More fragments" set, offset 0: the whole TCP header is here, only the data follows.
    const std::optional<TcpSegment> segment =
        Decode(DLT_LINUX_SLL, Sll(Ipv4(TcpHeader(40000, 42001, 0x02), 6, 0x2000), 0x0800));
    ASSERT_TRUE(segment);
    EXPECT_FALSE(segment->flagsCutOff);
    EXPECT_EQ(segment->flags, 0x02);
    // 16 bytes of a 24-byte header: the flags are there, the end of the header is not.
    Frame sixteen = TcpHeader(40000, 42001, 0x02, 6, 24);
    sixteen.resize(16);
    const std::optional<TcpSegment> cut =
        Decode(DLT_LINUX_SLL, Sll(Ipv4(sixteen, 6, 0x2000), 0x0800));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->flags, 0x02);
}

TEST(SegmentDecoderTest, ASegmentWhoseDataOffsetTheSystemWouldRejectGivesNothing) {
    struct Case {
        std::uint8_t dataOffset;
        std::size_t headerBytes;  // actually present
        bool counts;
    };
    // Offset 5 with 20 bytes and 15 with 60 decode. Below 5 is refused, and so is an offset that
    // asks for more bytes than are there: 6 words need 24 bytes but only 20 exist, and 8 words
    // need 32, so 28 fails.
    const Case cases[] = {
        {0, 20, false},  {3, 20, false}, {4, 20, false}, {5, 20, true},  {6, 20, false},
        {15, 20, false}, {15, 60, true}, {8, 32, true},  {8, 28, false},
    };
    for (const Case& c : cases) {
        const Frame tcp = TcpHeader(40000, 42001, 0x02, c.dataOffset, c.headerBytes);
        EXPECT_EQ(Decode(DLT_LINUX_SLL, Sll(Ipv4(tcp), 0x0800)).has_value(), c.counts)
            << "IPv4, offset " << int(c.dataOffset) << ", " << c.headerBytes << " bytes";
        EXPECT_EQ(
            Decode(DLT_LINUX_SLL, Sll(Ipv6(Joined({Extension(6), tcp}), 60), 0x86dd)).has_value(),
            c.counts)
            << "IPv6, offset " << int(c.dataOffset) << ", " << c.headerBytes << " bytes";
    }
    // The segment's length is the IP header's, not the frame's: padding is no header room.
    Frame padded = Ipv4(TcpHeader(40000, 42001, 0x02, 6, 20));
    // The IP total length stays 40, so four zeros beyond it cannot supply the 24 bytes that offset
    // 6 asks for.
    padded.resize(padded.size() + 4, 0);
    EXPECT_FALSE(Decode(DLT_LINUX_SLL, Sll(padded, 0x0800)));
}

TEST(SegmentDecoderTest, GivesNothingForWhatHoldsNoTcpHeader) {
    Frame laterV6Fragment = {6, 0, 0, 0x10, 0, 0, 0, 9};  // offset 2 (x 8 bytes)
    const Frame tcp = TcpHeader(1, 2, 0x02);
    laterV6Fragment.insert(laterV6Fragment.end(), tcp.begin(), tcp.end());
    Frame badHeaderLength = Ipv4(TcpHeader(1, 2, 0x02));
    // A header length nibble of 4 gives a 16-byte header, below the 20-byte minimum.
    badHeaderLength[0] = 0x44;
    Frame headerPastEnd = Ipv4(TcpHeader(1, 2, 0x02));
    // A header length nibble of 15 claims 60 bytes, while the whole packet has 40.
    headerPastEnd[0] = 0x4f;
    Frame totalBelowHeader = Ipv4(TcpHeader(1, 2, 0x02));
    // Total length 16 is below even the 20-byte header.
    totalBelowHeader[3] = 16;
    Frame jumbogram = Ipv6(TcpHeader(1, 2, 0x02));
    // Payload length zero must give nothing.
    jumbogram[4] = jumbogram[5] = 0;
    const std::vector<std::pair<const char*, Frame>> cases = {
        {"udp", Sll(Ipv4(TcpHeader(1, 2, 0x02), 17), 0x0800)},
        {"later IPv4 fragment", Sll(Ipv4(TcpHeader(1, 2, 0x02), 6, 0x0010), 0x0800)},
        {"later IPv6 fragment", Sll(Ipv6(laterV6Fragment, 44), 0x86dd)},
        {"unknown IPv6 header", Sll(Ipv6(TcpHeader(1, 2, 0x02), 59), 0x86dd)},
        {"arp", Sll(Ipv4(TcpHeader(1, 2, 0x02)), 0x0806)},
        {"IPv4 header shorter than 20", Sll(badHeaderLength, 0x0800)},
        {"IPv4 header longer than the frame", Sll(headerPastEnd, 0x0800)},
        {"version 5", Sll(Frame(40, 0x50), 0x0800)},
        {"IPv4 total length below its header", Sll(totalBelowHeader, 0x0800)},
        {"IPv6 payload length 0", Sll(jumbogram, 0x86dd)},
    };
    for (const auto& [name, frame] : cases) {
        EXPECT_FALSE(Decode(DLT_LINUX_SLL, frame)) << name;
    }
    // The link type picks the header layout, so an Ethernet link type gives nothing even for a
    // well-formed cooked frame.
    EXPECT_FALSE(Decode(DLT_EN10MB, Sll(Ipv4(TcpHeader(1, 2, 0x02)), 0x0800)));
}

TEST(SegmentDecoderTest, EveryCutFrameGivesNothingAndIsNeverReadPastItsEnd) {
    // Cut short of the flags byte, no frame may decode; the sanitizer build checks the reads.
    const std::vector<std::pair<int, Frame>> frames = {
        {DLT_LINUX_SLL, Sll(Ipv4(TcpHeader(1, 2, 0x02)), 0x0800)},
        {DLT_LINUX_SLL2, Sll2(Ipv6(TcpHeader(1, 2, 0x02)), 0x86dd)},
    };
    for (const auto& [linkType, frame] : frames) {
        // A cooked IPv4 frame is 16 + 20 + 20 = 56 bytes. flagsEnd 50 ends right after the flags
        // byte at 36 + 13 = 49.
        const std::size_t flagsEnd = frame.size() - 6;  // the TCP header's last 6 bytes follow
        for (std::size_t length = 0; length < flagsEnd; ++length) {
            // Each prefix gets its own allocation, so any read past its end leaves the buffer
            // where the sanitizer can see it.
            const std::vector<std::uint8_t> cut(frame.begin(), frame.begin() + length);
            EXPECT_FALSE(DecodeFrame(linkType, cut.data(), cut.size())) << length;
        }
        const Frame enough(frame.begin(), frame.begin() + flagsEnd);
        // Ending right after the flags byte is enough, although the IP header announces 6 more
        // bytes than were captured.
        EXPECT_TRUE(DecodeFrame(linkType, enough.data(), enough.size()));
    }
}

// The one's complement of the one's complement sum of 16-bit words.
std::uint16_t InternetChecksum(const Frame& bytes, std::uint32_t sum = 0) {
    // Adds big-endian 16-bit words; an odd last byte becomes the high half of a word padded with
    // zero.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        sum +=
            static_cast<std::uint32_t>(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0));
    }
    // Folds carries back into the low 16 bits: ff ff 00 01 sums to 0x10000, folds to 0x0001, and
    // the result is ~0x0001 = 0xfffe.
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// An IPv4 packet from 192.0.2.7 to 127.0.0.1 with both checksums as a sender computes them;
// `tcpChecksum` replaces the TCP one when given.
Frame SoundIpv4(const Frame& tcpHeader, std::optional<std::uint16_t> tcpChecksum = {}) {
    Frame tcp = tcpHeader;
    // The pseudo-header: addresses, protocol and length.
    const Frame pseudo = {192, 0, 2, 7, 127, 0,
                          0,   1, 0, 6, 0,   static_cast<std::uint8_t>(tcp.size())};
    // Computed while bytes 16-17 still hold the zeros TcpHeader left there, as the checksum must
    // be.
    const std::uint16_t checksum = tcpChecksum.value_or(InternetChecksum(Joined({pseudo, tcp})));
    tcp[16] = static_cast<std::uint8_t>(checksum >> 8);
    tcp[17] = static_cast<std::uint8_t>(checksum);
    Frame ip = Ipv4(tcp);
    // The header checksum covers only the first 20 bytes, taken while bytes 10-11 are still zero,
    // and is then written there.
    const std::uint16_t header = InternetChecksum(Frame(ip.begin(), ip.begin() + 20));
    ip[10] = static_cast<std::uint8_t>(header >> 8);
    ip[11] = static_cast<std::uint8_t>(header);
    return ip;
}

TEST(SegmentDecoderTest, MarksSegmentsWhoseChecksumsTheSystemRejects) {
    const Frame tcp = TcpHeader(40000, 42001, 0x01);
    const Frame pseudo = {192, 0, 2, 7, 127, 0, 0, 1, 0, 6, 0, 20};
    // What a sender that leaves the checksum to its network card puts there.
    const auto partial = static_cast<std::uint16_t>(~InternetChecksum(pseudo));
    Frame badHeader = SoundIpv4(tcp);
    // Byte 8 is the time to live, so the stored header checksum no longer matches.
    badHeader[8] = 1;  // the time to live changed after the header's checksum
    struct Case {
        const char* what;
        Frame packet;
        bool checksumBad;
    };
    const Case cases[] = {
        {"both sound", SoundIpv4(tcp), false},
        {"a wrong TCP checksum", SoundIpv4(tcp, 0x1234), true},
        {"a TCP checksum left to the network card", SoundIpv4(tcp, partial), false},
        {"a wrong IPv4 header checksum", badHeader, true},
    };
    for (const Case& test : cases) {
        const std::optional<TcpSegment> segment = Decode(DLT_LINUX_SLL2, Sll2(test.packet, 0x0800));
        ASSERT_TRUE(segment) << test.what;
        EXPECT_EQ(segment->checksumBad, test.checksumBad) << test.what;
    }
    // Captured only in part, a segment's checksum cannot be told.
    Frame cut = SoundIpv4(TcpHeader(40000, 42001, 0x01, 5, 40), 0x1234);
    // The header is 20 bytes plus 20 data bytes. Cutting 10 leaves the capture short of the IP
    // total length, so even the wrong 0x1234 must not be reported.
    cut.resize(cut.size() - 10);
    const std::optional<TcpSegment> segment = Decode(DLT_LINUX_SLL2, Sll2(cut, 0x0800));
    ASSERT_TRUE(segment);
    EXPECT_FALSE(segment->checksumBad);
}

TEST(SegmentDecoderTest, ReadsTheInterfaceAndDropsFramesForOtherHosts) {
    const Frame packet = Ipv4(TcpHeader(40000, 42001, 0x01));
    Frame frame = Sll2(packet, 0x0800);
    // Bytes 4-7 of the second cooked header are the interface index, read high byte first: 01 00
    // 00 02 gives 0x01000002.
    frame[4] = 0x01;
    frame[7] = 0x02;
    EXPECT_EQ(Decode(DLT_LINUX_SLL2, frame)->interfaceIndex, 0x01000002);
    // Broadcast, multicast and frames for another host's link address.
    for (const std::uint8_t packetType : {1, 2, 3}) {
        EXPECT_FALSE(Decode(DLT_LINUX_SLL2, Sll2(packet, 0x0800, packetType))) << int(packetType);
        EXPECT_FALSE(Decode(DLT_LINUX_SLL, Sll(packet, 0x0800, packetType))) << int(packetType);
    }
}

TEST(SegmentDecoderTest, DropsIpv6FromAnIpv4MappedSender) {
    Frame packet = Ipv6(TcpHeader(50000, 22, 0x02));
    const Frame mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 77, 0, 3};
    // Byte 8 of the IPv6 header starts the source address, so this replaces 2001:db8::7 with an
    // IPv4-mapped address.
    std::copy(mapped.begin(), mapped.end(), packet.begin() + 8);
    EXPECT_FALSE(Decode(DLT_LINUX_SLL2, Sll2(packet, 0x86dd)));
}

}  // namespace
