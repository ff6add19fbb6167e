/*
 * Flashes the tray icon: a repeating one-second QTimer calls AlarmTimer, which swaps the view's
 * tray image between icon and blank and records the choice in blankShown; Stop halts and restores
 * the icon.
 */
#include "watch/TrayFlasher.h"

TrayFlasher::TrayFlasher(WatchView& view) : view(view) {
    alarm.setInterval(1000);
    QObject::connect(&alarm, &QTimer::timeout, [this] { AlarmTimer(); });
}

void TrayFlasher::Start() {
    if (!alarm.isActive()) {
        alarm.start();
    }
}

void TrayFlasher::Stop() {
    alarm.stop();
    view.SetTrayImage(WatchView::TrayImage::ApplicationIcon);
}

void TrayFlasher::AlarmTimer() {
    if (blankShown) {
        view.SetTrayImage(WatchView::TrayImage::ApplicationIcon);
        blankShown = false;
    } else {
        view.SetTrayImage(WatchView::TrayImage::Blank);
        blankShown = true;
    }
}
