#include "sensors/CaptureFilter.h"

std::string CaptureFilterFor(const std::vector<std::uint16_t>& ports) {
    if (ports.empty()) {
        return "less 1";  // no frame is shorter than one byte
    }
    std::string filter = "tcp and (";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        filter += (i == 0 ? "port " : " or port ") + std::to_string(ports[i]);
    }
    return filter + ")";
}
