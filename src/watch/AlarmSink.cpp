/*
 * Carries out an event's alarm in order: clipboard copy, sound, then tray flashing, each only when
 * asked.
 */
#include "watch/AlarmSink.h"

void AlarmSink::Deliver(const WatchEvent& event) {
    const AttackAlarm& alarm = event.alarm;
    if (alarm.copy) {
        view.CopyLastAttackerToClipboard();
    }
    if (alarm.sound) {
        view.PlaySound(alarm.soundFile);
    }
    // An empty startFlashing is skipped, so an alarm asking to flash then does nothing here.
    if (alarm.flash && startFlashing) {
        startFlashing();
    }
}
