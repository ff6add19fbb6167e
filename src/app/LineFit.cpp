#include "app/LineFit.h"

#include <QFontMetricsF>

#include <algorithm>

LineFit::LineFit(const QFont& font) {
    const QFontMetricsF metrics(font);
    for (char16_t c = first; c <= last; ++c) {
        advances[c - first] = metrics.horizontalAdvance(QChar(c));
    }
    // Two of the widest characters: far more than rounding or a kerning pair could add.
    margin = 2 * *std::max_element(advances.begin(), advances.end());
}

bool LineFit::FitsClearly(const QString& text, qreal lineWidth) const {
    const qreal room = lineWidth - margin;
    qreal width = 0;
    for (const QChar c : text) {
        if (c.unicode() < first || c.unicode() > last) {
            return false;
        }
        width += advances[c.unicode() - first];
        if (width > room) {
            return false;
        }
    }
    return true;
}
