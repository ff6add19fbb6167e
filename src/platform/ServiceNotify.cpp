#include "platform/ServiceNotify.h"

#include <systemd/sd-daemon.h>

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

}  // namespace platform
