// The guard over the platform's instance marker in the user's private runtime directory.
#include "desktop/OnlyOpenOnce.h"

#include "platform/RuntimeDir.h"

#include <QGuiApplication>
#include <QtGlobal>

TOnlyOpenOnce::TOnlyOpenOnce(QObject* owner) : QObject(owner) {}

TOnlyOpenOnce::~TOnlyOpenOnce() = default;

// Only the first call runs Check; later calls return the cached answer, even if the marker has
// since been released.
TOnlyOpenOnce::TCheckResult TOnlyOpenOnce::Loaded() {
    if (!result) {
        result = Check();
    }
    return *result;
}

TOnlyOpenOnce::TCheckResult TOnlyOpenOnce::Check() {
    if (UniqueString.empty()) {
        UniqueString = QGuiApplication::applicationDisplayName().toStdString();
    }
    // A later change to IsAppVisible has no effect on ComeForward.
    visible = IsAppVisible;
    const std::optional<std::string> directory = platform::AppRuntimeDir();
    // Without the directory there is no marker, so Stopping does nothing and no second start can
    // ever be asked to come forward.
    if (!directory) {
        qWarning(
            "Single-instance guard not available (no private runtime directory); running "
            "without it.");
        return TCheckResult::FirstInstance;
    }
    marker = std::make_unique<platform::InstanceMarker>(*directory, UniqueString);
    // If the claim succeeds at once, this instance holds the marker and skips straight to taking
    // requests.
    if (marker->Claim() == platform::InstanceMarker::ClaimResult::AnotherHolds) {
        // A holder that does not answer is stopping (or stuck): this start takes its place
        // once it is gone.
        const bool answered = marker->SignalHolder();
        // An answer means the holder is alive and has been asked to come forward. With no answer,
        // this start waits up to stoppingPatience for the holder to end. If the marker is claimed
        // in that time, the start carries on as the first instance.
        if (answered || !marker->ClaimWithin(stoppingPatience)) {
            if (!answered) {
                qWarning("Another instance neither answers nor ends; this start ends.");
            }
            marker.reset();
            return TCheckResult::AnotherInstanceRuns;
        }
    }
    // Only the instance that holds the marker answers requests from later starts.
    marker->onRequest = [this] { ComeForward(); };
    return TCheckResult::FirstInstance;
}

void TOnlyOpenOnce::Stopping() {
    if (marker) {
        marker->StopListening();
    }
}

void TOnlyOpenOnce::ComeForward() {
    // Each hook is optional; a missing one skips only its own step.
    if (isMinimized && isMinimized() && restore) {
        restore();
    }
    if (visible && bringToFront) {
        bringToFront();
    }
}
