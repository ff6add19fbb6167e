// Tells systemd how a service is doing (sd_notify), for a unit of Type=notify. Outside such a
// unit (no $NOTIFY_SOCKET) every call does nothing.
#pragma once

namespace platform {

// The service is up: its listeners are open.
void NotifyServiceReady();

// The service is re-reading its configuration; NotifyServiceReady follows when done.
void NotifyServiceReloading();

// The service has begun its closing sequence.
void NotifyServiceStopping();

}  // namespace platform
