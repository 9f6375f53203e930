/*
 * Splits a text into plain and emoji runs and draws each run in its own font through one
 * QTextLayout. The constructor splits once; spanFonts then yields one font per run, and layoutText
 * turns runs and fonts into format ranges. The size hints, isCut and paintEvent all go through
 * layoutText, so what is measured follows the same wrapping and line limit as what is drawn.
 * Nothing is cached between calls, which is why a change of theme or text scale needs only new
 * geometry and a repaint.
 */
#include "widgets/EmojiText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "common/NumExt.h"
#include "theme/Fonts.h"
#include "theme/Theme.h"

QList<EmojiSpan> emojiSpans(const QString &text)
{
    QList<EmojiSpan> spans;
    if (text.isEmpty())
        return spans;
    // This constructor makes a read-only alias of the characters instead of a copy, so `text` must
    // stay alive and unchanged while `ustr` and the iterator are in use.
    const icu::UnicodeString ustr(false, reinterpret_cast<const char16_t *>(text.utf16()), text.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        // Without a break iterator the whole text becomes one plain run, so it is still shown.
        spans.append({ text, false });
        return spans;
    }
    clusters->setText(ustr);
    QString plain;
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        const QString cluster = text.mid(start, end - start);
        // The property is tested on the whole cluster, not on single code points, so a sequence of
        // several code points stays one run.
        const bool emoji = u_stringHasBinaryProperty(
            reinterpret_cast<const UChar *>(cluster.utf16()), static_cast<int32_t>(cluster.size()), UCHAR_RGI_EMOJI);
        if (emoji) {
            // Pending plain text goes out before the emoji to keep the order: "a😀b" gives "a",
            // "😀", "b". Joined together, the runs must equal the input, because layoutText derives
            // its positions from their lengths.
            if (!plain.isEmpty()) {
                spans.append({ plain, false });
                plain.clear();
            }
            spans.append({ cluster, true });
        } else {
            plain += cluster;
        }
    }
    if (!plain.isEmpty())
        spans.append({ plain, false });
    return spans;
}

EmojiText::EmojiText(const QString &text, std::optional<QFont> style, std::optional<int> maxLines, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(std::move(style))
    , m_maxLines(maxLines)
    , m_spans(emojiSpans(text))
{
    setObjectName(QStringLiteral("emojiText"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A theme change may come with a new text scale.
    connect(&material::Theme::instance(), &material::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QFont EmojiText::baseFont() const
{
    return m_style.value_or(font());
}

double EmojiText::textScaler()
{
    const double scale = NumExt::textScaleFactor();
    // A scale that is NaN, infinite, zero or negative counts as 1, so the font sizes stay usable.
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

namespace
{
    QFont emojiScaledFont(QFont font, double scale)
    {
        if (scale == 1.0)
            return font;
        // A QFont holds its size either in points or in pixels, and the unset one reads -1, so
        // only the one in use is scaled. Pixel sizes are whole: 14 px at 1.25 is 17.5 and becomes
        // 18, never less than 1.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * scale);
        else if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
        return font;
    }
}

QList<QFont> EmojiText::spanFonts() const
{
    QList<QFont> fonts;
    const double scale = textScaler();
    for (const EmojiSpan &span : m_spans) {
        // One font is appended per run, in run order; layoutText pairs the two lists by index.
        QFont f = emojiScaledFont(baseFont(), scale);
        // Without a style no span gets one, the emoji included.
        if (span.emoji && m_style)
            f.setFamilies({ material::Fonts::emojiFamily() });
        fonts.append(f);
    }
    return fonts;
}

void EmojiText::setTextColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

void EmojiText::setElided(bool elided)
{
    m_elided = elided;
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(elided ? QSizePolicy::Ignored : QSizePolicy::Preferred);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

bool EmojiText::isCut() const
{
    QTextLayout layout;
    layoutText(layout, width());
    // With NoWrap the line is not broken to fit, so its natural width can exceed the widget's, and
    // that is what counts as cut.
    return layout.lineCount() > 0 && layout.lineAt(0).naturalTextWidth() > width();
}

qreal EmojiText::layoutText(QTextLayout &layout, qreal width) const
{
    layout.setText(m_text);
    layout.setFont(emojiScaledFont(baseFont(), textScaler()));
    QList<QTextLayout::FormatRange> ranges;
    const QList<QFont> fonts = spanFonts();
    int position = 0;
    for (qsizetype i = 0; i < m_spans.size(); ++i) {
        QTextLayout::FormatRange range;
        // Positions count UTF-16 units, as QTextLayout expects: for "a😀b" the ranges are 0 to 1, 1
        // to 3 and 3 to 4.
        range.start = position;
        range.length = static_cast<int>(m_spans[i].text.size());
        range.format.setFont(fonts[i]);
        ranges.append(range);
        position += range.length;
    }
    layout.setFormats(ranges);
    QTextOption option;
    // An elided text stays on one line, measured whole.
    const bool oneLine = m_elided && m_maxLines == 1;
    option.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (m_maxLines && lines >= *m_maxLines) {
            line.setNumColumns(0);
            line.setPosition(QPointF(0, y));
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return y;
}

QSize EmojiText::sizeHint() const
{
    QTextLayout layout;
    // The width is large enough that ordinary text does not wrap. Rounding up and adding a pixel
    // keeps the hint wider than the text, so laying out at that width does not break the line
    // through rounding.
    const qreal h = layoutText(layout, 1e5);
    return { static_cast<int>(std::ceil(layout.maximumWidth())) + 1, static_cast<int>(std::ceil(h)) };
}

int EmojiText::heightForWidth(int width) const
{
    QTextLayout layout;
    return static_cast<int>(std::ceil(layoutText(layout, width)));
}

void EmojiText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color.value_or(QColor::fromRgb(material::Theme::instance().scheme().onSurface)));
    painter.setClipRect(rect());
    QTextLayout layout;
    layoutText(layout, width());
    if (m_elided && m_maxLines == 1 && layout.lineCount() > 0 && layout.lineAt(0).naturalTextWidth() > width()) {
        // Whole clusters up to where the ellipsis still fits, then the ellipsis.
        const QString ellipsis(QChar(0x2026));
        const QFont font = emojiScaledFont(baseFont(), textScaler());
        const qreal ellipsisWidth = QFontMetricsF(font).horizontalAdvance(ellipsis);
        const QTextLine line = layout.lineAt(0);
        const int cursor
            = line.xToCursor(std::max<qreal>(0, width() - ellipsisWidth), QTextLine::CursorBetweenCharacters);
        qreal cut = line.cursorToX(cursor);
        // xToCursor picks the nearest boundary, which may lie past the limit. At width 100 with an
        // ellipsis of 12 the limit is 88; a boundary at 90 is too far, so the cut moves back one
        // cluster, say to 76.
        if (cut > width() - ellipsisWidth && cursor > 0)
            cut = line.cursorToX(layout.previousCursorPosition(cursor));
        painter.save();
        // The line is drawn whole and clipped at the cut, so the kept part keeps its shaping and
        // fonts. The clip must be undone before the ellipsis is drawn, since that starts at the
        // cut.
        painter.setClipRect(QRectF(0, 0, cut, height()));
        layout.draw(&painter, QPointF(0, 0));
        painter.restore();
        painter.setFont(font);
        painter.drawText(
            QRectF(cut, line.y(), ellipsisWidth + 2, line.height()), Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
        return;
    }
    layout.draw(&painter, QPointF(0, 0));
}
