#include "sensors/PacketCapture.h"

#include "sensors/SegmentDecoder.h"

#include <pcap/pcap.h>

namespace {

constexpr int snapshotLength = 256;  // link, IPv6 with extension headers, TCP
constexpr int bufferBytes = 16 * 1024 * 1024;
// Packets are handed over in blocks, when a block is full or this long after its first packet:
// a wake-up for every packet would cost the sending thread (Zembrik's own, when it closes a
// flood's connections) more than the watching does, and probes wait seconds for their verdict
// anyway.
constexpr int handOverMilliseconds = 50;

PacketCapture::Refusal RefusalOf(int status) {
    switch (status) {
        case PCAP_ERROR_PERM_DENIED:
            return PacketCapture::Refusal::NoPermission;
        case PCAP_ERROR_NO_SUCH_DEVICE:
            return PacketCapture::Refusal::NoDevice;
        default:
            return PacketCapture::Refusal::Other;
    }
}

std::string OpenFailure(pcap_t* capture, int status) {
    switch (RefusalOf(status)) {
        case PacketCapture::Refusal::NoPermission:
            // The capability belongs to the capture helper, never to this program: Qt loads
            // plugins that the environment names, which would inherit it.
            return "no permission to capture packets (CAP_NET_RAW); see README.md on the "
                   "capture helper";
        case PacketCapture::Refusal::NoDevice:
            return "this system has no \"any\" capture device";
        default:
            return std::string("packet capture failed (") + pcap_geterr(capture) + ")";
    }
}

}  // namespace

void PacketCapture::Closer::operator()(pcap* capture) const {
    pcap_close(capture);
}

PacketCapture::PacketCapture() {
    char error[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap, Closer> capture(pcap_create("any", error));
    if (!capture) {
        failure = std::string("packet capture failed (") + error + ")";
        refusal = Refusal::Other;
        return;
    }
    pcap_set_snaplen(capture.get(), snapshotLength);
    pcap_set_buffer_size(capture.get(), bufferBytes);
    pcap_set_timeout(capture.get(), handOverMilliseconds);
    const int status = pcap_activate(capture.get());
    if (status < 0) {
        failure = OpenFailure(capture.get(), status);
        refusal = RefusalOf(status);
        return;
    }
    if (pcap_setnonblock(capture.get(), 1, error) != 0) {
        failure = std::string("packet capture failed (") + error + ")";
        refusal = Refusal::Other;
        return;
    }
    // The second cooked header names the interface of each frame; an older libpcap gives the
    // first, and every own address then counts on every interface.
    pcap_set_datalink(capture.get(), DLT_LINUX_SLL2);
    linkType = pcap_datalink(capture.get());
    handle = std::move(capture);
}

PacketCapture::~PacketCapture() = default;

bool PacketCapture::SetFilter(const std::string& filter) {
    bpf_program program{};
    bool installed =
        pcap_compile(handle.get(), &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (installed) {
        installed = pcap_setfilter(handle.get(), &program) == 0;
        pcap_freecode(&program);
    }
    if (!installed) {
        failure = std::string("the capture filter was refused (") + pcap_geterr(handle.get()) + ")";
    }
    return installed;
}

int PacketCapture::FileDescriptor() const {
    return pcap_get_selectable_fd(handle.get());
}

int PacketCapture::ReadAvailable(const std::function<void(const TcpSegment&)>& segment) {
    struct Context {
        int linkType;
        const std::function<void(const TcpSegment&)>* segment;
    } context{linkType, &segment};
    const int frames = pcap_dispatch(
        handle.get(), -1,
        [](u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
            const auto* context = reinterpret_cast<const Context*>(user);
            if (auto decoded = DecodeFrame(context->linkType, bytes, header->caplen)) {
                decoded->capturedMicroseconds =
                    std::int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
                (*context->segment)(*decoded);
            }
        },
        reinterpret_cast<u_char*>(&context));
    if (frames < 0) {
        failure = std::string("packet capture failed (") + pcap_geterr(handle.get()) + ")";
    }
    return frames;
}
