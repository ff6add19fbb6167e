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

// This start found the program running already and handed over to it: the unit's start has
// done its job, and ends here. Waits (briefly) until the manager has taken the message, since
// a process that exits before its readiness is read counts as a failed start.
void NotifyServiceHandedOver();

}  // namespace platform
