// The alarm's flashing tray icon: once a second it switches between the application's icon and
// a blank image, from an attack on a slot that flashes until the user stops it.
#pragma once

#include "watch/WatchView.h"

#include <QTimer>

class TrayFlasher {
  public:
    explicit TrayFlasher(WatchView& view);
    TrayFlasher(const TrayFlasher&) = delete;
    TrayFlasher& operator=(const TrayFlasher&) = delete;

    // An attack while the icon flashes already leaves the rhythm undisturbed.
    void Start();
    // Stops flashing and shows the icon. The next flash starts from the image shown last, so
    // one stopped on the blank image starts with the icon.
    void Stop();
    bool Flashing() const { return alarm.isActive(); }

    // Tick handler; tests call it directly instead of waiting for the timer.
    void AlarmTimer();

    // The watch starts afresh: the next flash starts with the blank image.
    void Reset() { blankShown = false; }

    bool BlankShown() const { return blankShown; }
    const QTimer& Alarm() const { return alarm; }

  private:
    WatchView& view;
    bool blankShown = false;
    QTimer alarm;  // 1000 ms while flashing the tray icon
};
