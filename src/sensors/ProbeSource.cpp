/*
 * The capture path depends on privilege: with CAP_NET_RAW, this process captures itself; otherwise
 * the helper found at CaptureHelperPath captures for it.
 */
#include "sensors/ProbeSource.h"

#include "sensors/CaptureHelperPath.h"
#include "sensors/HelperPacketWatcher.h"
#include "sensors/PacketWatcher.h"

#include <linux/capability.h>

std::unique_ptr<ProbeSource> MakeProbeSource(ProbeSource::FindingSink sink) {
    if (HoldsCapability(CAP_NET_RAW)) {
        return std::make_unique<PacketWatcher>(std::move(sink));
    }
    return std::make_unique<HelperPacketWatcher>(CaptureHelperPath(), std::move(sink));
}
