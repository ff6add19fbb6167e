// The single-instance guard: keeps the program to one running instance per user. The check
// runs once at start-up, before any settings are loaded or ports opened. A second start asks
// the running instance to come forward and reports that it should end; the running instance,
// on that request, restores itself if minimised and brings its main window to the front. An
// instance that is stopping no longer answers: a start then waits for it to end and runs in its
// place, so a start during a slow stop never ends with nothing running.
#pragma once

#include "platform/InstanceMarker.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TOnlyOpenOnce : public QObject {
    Q_OBJECT
  public:
    enum class TCheckResult {
        FirstInstance,       // go on starting
        AnotherInstanceRuns  // it has been asked to come forward; end with exit code 0
    };

    explicit TOnlyOpenOnce(QObject* owner = nullptr);
    ~TOnlyOpenOnce() override;

    // Names the instance; empty means the application's title
    // (QGuiApplication::applicationDisplayName), so programs of one title exclude each other.
    std::string UniqueString;
    // Whether a second start brings the main window to the front (besides restoring it).
    bool IsAppVisible = false;

    // How the guard reaches the application when a second start asks it to come forward.
    std::function<bool()> isMinimized;
    std::function<void()> restore;
    std::function<void()> bringToFront;

    // The start-up check. Runs once; later calls return the first answer. When the per-user
    // runtime directory cannot be used the program runs unguarded, as the first instance.
    TCheckResult Loaded();
    // The program is stopping: later starts wait for it to end rather than ask it to come
    // forward.
    void Stopping();

    // How long a start waits for a stopping instance to end.
    std::chrono::milliseconds stoppingPatience = std::chrono::minutes(2);

  private:
    TCheckResult Check();
    void ComeForward();

    bool visible = false;  // IsAppVisible as it was at the check
    std::optional<TCheckResult> result;
    std::unique_ptr<platform::InstanceMarker> marker;
};
