// A widget's text that changes at most once per interval. Under a flood of attacks the counter,
// the last-attacker box and the status bar would otherwise be redrawn for every attack; paced,
// a change shows at once when the widget is quiet, later changes within the interval wait, and
// only the newest of them is shown when the interval ends, so the last text is always exact.
#pragma once

#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class PacedText {
  public:
    static constexpr std::chrono::milliseconds interval{50};

    // read gives what the widget shows now, write changes it.
    PacedText(std::function<QString()> read, std::function<void(const QString&)> write);

    // Shows text at once when the widget is quiet; within an interval it waits for the interval's
    // end, replacing what waited before. The newest text again costs nothing.
    void Set(const QString& text);
    // Shows text at once, dropping what waited, and ends the interval: for the program's own
    // texts (start-up, clearing), which no older attack's text may overwrite later.
    void SetNow(const QString& text);
    // Shows what waits at once and ends the interval.
    void Flush();
    // The newest text: the waiting one, else the one shown.
    QString Text() const;
    bool Pending() const { return pending.has_value(); }

    // Tick handler of the interval timer: shows what waited, which starts the next interval.
    void ShowPending();

  private:
    void Show(const QString& text);

    std::function<QString()> read;
    std::function<void(const QString&)> write;
    std::optional<QString> pending;
    QTimer timer;
};
