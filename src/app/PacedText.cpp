// The interval runs from one write of the widget to the next: a tick that finds nothing waiting
// lets the timer stop, and the next change shows at once again.
#include "app/PacedText.h"

#include <utility>

PacedText::PacedText(std::function<QString()> readText,
                     std::function<void(const QString&)> writeText)
    : read(std::move(readText)), write(std::move(writeText)) {
    timer.setSingleShot(true);
    timer.setInterval(interval);
    QObject::connect(&timer, &QTimer::timeout, [this] { ShowPending(); });
}

void PacedText::Set(const QString& text) {
    if (text == Text()) {
        return;
    }
    if (timer.isActive()) {
        pending = text;
    } else {
        Show(text);
    }
}

void PacedText::SetNow(const QString& text) {
    Set(text);
    Flush();
}

void PacedText::Flush() {
    ShowPending();
    timer.stop();
}

QString PacedText::Text() const {
    return pending ? *pending : read();
}

void PacedText::ShowPending() {
    timer.stop();
    if (pending) {
        Show(*std::exchange(pending, std::nullopt));
    }
}

void PacedText::Show(const QString& text) {
    // A text that came back to what is shown needs no drawing and opens no interval.
    if (text != read()) {
        write(text);
        timer.start();
    }
}
