// A libpcap capture on the Linux "any" device, that is on every interface: opened non-blocking
// with a small snapshot (headers only) and a large kernel buffer, so a flood is not dropped
// while the watcher is busy. Its file descriptor can be polled.
#pragma once

#include "sensors/TcpSegment.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pcap;

class PacketCapture {
  public:
    // Why the device did not open, for a caller that words it for its own user.
    enum class Refusal { None, NoPermission, NoDevice, Other };

    // Opens the device; when that fails, Failure() says why in words for the user.
    PacketCapture();
    ~PacketCapture();
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    bool IsOpen() const { return handle != nullptr; }
    const std::string& Failure() const { return failure; }
    Refusal OpenRefusal() const { return refusal; }

    // Compiles and installs a filter; false with Failure() set when pcap refuses it. Segments
    // that arrive while a filter is installed are lost.
    bool SetFilter(const std::string& filter);
    int FileDescriptor() const;
    // Hands every TCP segment captured so far to the callback, with its capture time, without
    // waiting; returns the number of frames read, or -1 on a capture error (Failure() says
    // which).
    int ReadAvailable(const std::function<void(const TcpSegment&)>& segment);

  private:
    struct Closer {
        void operator()(pcap* capture) const;
    };
    std::unique_ptr<pcap, Closer> handle;
    int linkType = 0;
    std::string failure;
    Refusal refusal = Refusal::None;
};
