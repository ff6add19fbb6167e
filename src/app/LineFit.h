// Whether a line of text certainly fits on one displayed line, told without laying it out:
// printable ASCII, whose characters' advances add up to the text's width when the font does not
// shape it, with a margin for what rounding and kerning might add.
#pragma once

#include <QFont>
#include <QString>

#include <array>

class LineFit {
  public:
    explicit LineFit(const QFont& font);

    // True when text is printable ASCII that clearly fits within lineWidth; false when it does
    // not or when that cannot be told this way.
    bool FitsClearly(const QString& text, qreal lineWidth) const;

  private:
    static constexpr char16_t first = u' ';
    static constexpr char16_t last = u'~';

    std::array<qreal, last - first + 1> advances{};
    qreal margin = 0;
};
