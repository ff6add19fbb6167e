// Telling that a line fits on one displayed line without laying it out: never wrong when it says
// so, and saying so for the short plain lines that make up a flood.
#include "app/LineFit.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

namespace {

// Lines the text layout actually breaks the text into at the width.
int LaidOutLines(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QFont PlainFont() {
    QFont font;
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

TEST(LineFit, TellsOnlyPlainLinesThatClearlyFit) {
    const QFont font = PlainFont();
    const LineFit fit(font);
    constexpr qreal width = 500;
    struct Case {
        QString text;
        bool fits;
    };
    const Case cases[] = {
        {"", true},
        {"[12/12/26 23:03:17 GMT] Connection: localhost (127.0.0.1) on port 40000 tcp", true},
        {QString(400, 'W'), false},
        {"Data: caf\u00e9", false},  // not ASCII: the layout decides
        {"Data: a\tb", false},       // a tab is not printable
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit.FitsClearly(c.text, width), c.fits) << c.text.toStdString();
    }
}

// Every length of a few kinds of text: whenever it says "fits", the layout agrees.
TEST(LineFit, NeverSaysFitsForALineTheLayoutWraps) {
    const QFont font = PlainFont();
    const LineFit fit(font);
    const QString patterns[] = {"W", "i", "Connection: ", "a b ", "@#%&", "0123456789"};
    int saidFits = 0;
    for (const qreal width : {120.0, 333.5, 500.0}) {
        for (const QString& pattern : patterns) {
            QString text;
            while (text.size() < 200) {
                text += pattern;
                if (fit.FitsClearly(text, width)) {
                    ++saidFits;
                    EXPECT_EQ(LaidOutLines(text, font, width), 1)
                        << text.toStdString() << " at " << width;
                }
            }
        }
    }
    EXPECT_GT(saidFits, 100) << "short lines should be told without a layout";
}

}  // namespace
