/*
 * Breaks text into lines and tries to avoid a last line that holds a single character.
 * balancedLines() starts from the layout at full width and, if its last line is too short, retries
 * at narrower widths until more text moves down without changing the number of lines.
 */
#include "theme/LineBreaks.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace material::LineBreaks
{
    QStringList lines(const QString &text, const QFont &font, qreal width, QTextOption::WrapMode wrap)
    {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(wrap);
        layout.setTextOption(option);
        QStringList result;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where this line ends, so it is set before the line's range is read
            // and the next line is created.
            line.setLineWidth(std::max<qreal>(1, width));
            result.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        result.removeAll(QString());
        return result;
    }

    bool leavesOneAlone(const QStringList &lines)
    {
        if (lines.size() < 2)
            return false;
        const QString &last = lines.last();
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, last);
        int characters = 0;
        // toNextBoundary() returns -1 at the end, which stops the loop. Punctuation and spaces do
        // not count, so a last line of "a." holds one character.
        for (qsizetype start = 0, end = graphemes.toNextBoundary(); end > start;
             start = end, end = graphemes.toNextBoundary()) {
            const QChar first = last.at(start);
            if (!first.isPunct() && !first.isSpace() && ++characters > 1)
                return false;
        }
        return characters == 1;
    }

    qreal balancedWidth(const QString &text, const QFont &font, qreal width, QTextOption::WrapMode wrap)
    {
        const QStringList natural = lines(text, font, width, wrap);
        if (!leavesOneAlone(natural))
            return width;
        // Half a character at a time, down to half the width.
        const qreal step = std::max<qreal>(1, QFontMetricsF(font).averageCharWidth() / 2);
        // With width 200 and step 5 this tries 195, 190 and so on down to 105; the widest one that
        // works is returned.
        for (qreal narrower = width - step; narrower > width / 2; narrower -= step) {
            const QStringList candidate = lines(text, font, narrower, wrap);
            if (candidate.size() != natural.size())
                break;
            if (!leavesOneAlone(candidate))
                return narrower;
        }
        return width;
    }

    QStringList balancedLines(const QString &text, const QFont &font, qreal width, QTextOption::WrapMode wrap)
    {
        return lines(text, font, balancedWidth(text, font, width, wrap), wrap);
    }
}
