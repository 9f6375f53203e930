/*
 * Measures text by laying it out line by line with QTextLayout, in a font scaled by m_scale. The
 * size and overflow queries and the cached style heights all go through computeText, so they agree
 * on scaling and line breaks.
 */
#include "manager/appstate/ui/Measure.h"

#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

Measure::Measure(qreal textScale)
    : m_scale(textScale)
{
}

qreal Measure::heightOf(material::TextStyle style)
{
    // The style alone is a sufficient key because m_scale is set only at construction.
    const int key = static_cast<int>(style);
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return *cached;
    // One line of "X" in the style: the style's line height, scaled.
    const qreal lineHeight = material::TypeScale::metrics(style).lineHeight * m_scale;
    MeasuredText x { u"X"_s, material::TypeScale::font(style), 1, Qt::LeftToRight };
    // The larger value wins: a line height of 20 at scale 1.5 gives 30, but if the laid-out "X" is
    // 32 high the result is 32.
    const qreal height = std::max(lineHeight, computeText(x).size.height());
    m_cache.insert(key, height);
    return height;
}

QFont Measure::scaled(QFont font) const
{
    // A QFont sized in points reports a pixel size of -1, so just one branch applies. Pixel sizes
    // are rounded (14 at 1.25 is 17.5, giving 18) and kept at 1 or more, as Qt rejects 0.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * m_scale)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * m_scale);
    return font;
}

TextLayoutResult Measure::computeText(const MeasuredText &text, std::optional<qreal> maxWidth) const
{
    QTextLayout layout(text.text, scaled(text.font));
    QTextOption option;
    option.setTextDirection(text.direction);
    option.setWrapMode(maxWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    TextLayoutResult result;
    qreal width = 0;
    qreal height = 0;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without a limit the line takes the whole text.
        line.setLineWidth(maxWidth ? *maxWidth : 1e6);
        // Tested after the line was created, so it proves there is more text. With maxLines 2, a
        // third line sets the flag and is left out of both height and lineCount.
        if (text.maxLines && result.lineCount == *text.maxLines) {
            result.didExceedMaxLines = true;
            break;
        }
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
        ++result.lineCount;
    }
    layout.endLayout();
    result.size = QSizeF(maxWidth ? std::min(width, *maxWidth) : width, height);
    return result;
}

QSizeF Measure::computeTextSize(const MeasuredText &text) const
{
    return computeText(text).size;
}

bool Measure::computeTextIsOverflow(const MeasuredText &text, qreal maxWidth) const
{
    return computeText(text, maxWidth).didExceedMaxLines;
}
