/*
 * Wraps sd_notify with fixed state strings and ignores its result everywhere except in
 * NotifyServiceHandedOver. That function waits up to five seconds at the barrier, and only when
 * sd_notify reports that the message was sent.
 */
#include "platform/ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace platform {

void NotifyServiceReady() {
    sd_notify(0, "READY=1");
}

void NotifyServiceReloading() {
    sd_notify(0, "RELOADING=1");
}

void NotifyServiceStopping() {
    sd_notify(0, "STOPPING=1");
}

void NotifyServiceHandedOver() {
    constexpr std::uint64_t patienceMicroseconds = 5'000'000;
    if (sd_notify(0, "READY=1\nSTATUS=Zembrik already runs; this start brought it forward") > 0) {
        sd_notify_barrier(0, patienceMicroseconds);
    }
}

}  // namespace platform
