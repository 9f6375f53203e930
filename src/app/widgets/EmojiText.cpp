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
    const icu::UnicodeString ustr(false, reinterpret_cast<const char16_t *>(text.utf16()), text.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        spans.append({ text, false });
        return spans;
    }
    clusters->setText(ustr);
    QString plain;
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        const QString cluster = text.mid(start, end - start);
        const bool emoji = u_stringHasBinaryProperty(
            reinterpret_cast<const UChar *>(cluster.utf16()), static_cast<int32_t>(cluster.size()), UCHAR_RGI_EMOJI);
        if (emoji) {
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
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

namespace
{
    QFont emojiScaledFont(QFont font, double scale)
    {
        if (scale == 1.0)
            return font;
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
        QFont f = emojiScaledFont(baseFont(), scale);
        // Without a style no span gets one, the emoji included.
        if (span.emoji && m_style)
            f.setFamilies({ material::Fonts::emojiFamily() });
        fonts.append(f);
    }
    return fonts;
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
        range.start = position;
        range.length = static_cast<int>(m_spans[i].text.size());
        range.format.setFont(fonts[i]);
        ranges.append(range);
        position += range.length;
    }
    layout.setFormats(ranges);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
    painter.setPen(QColor::fromRgb(material::Theme::instance().scheme().onSurface));
    painter.setClipRect(rect());
    QTextLayout layout;
    layoutText(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}
