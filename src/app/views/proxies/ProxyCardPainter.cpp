/*
 * Paints proxy cards, tells which part of a card a point hits, and pays the first-time cost of
 * fonts and glyphs ahead of use. Painting asks the name cache what a name is: a banner name is
 * drawn as plain text and ends there, any other gets its name, description row, delay and pin
 * mark. Painting and hit testing share cardBoxes, so the delay is tapped where it is drawn. Names
 * are laid out with placeholders for emoji, whose glyphs are shaped once and drawn over the gaps.
 * The warm-up runs the same painting on throwaway images, one step at a time.
 */
#include "views/proxies/ProxyCardPainter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLine>
#include <QTimer>

#include <cmath>

#include "common/NumExt.h"
#include "core/ProxyGroups.h"
#include "theme/Fonts.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/proxies/ProxyCardRules.h"
#include "widgets/CommonCard.h"

namespace
{
    constexpr qreal proxyCardRadius = 12;
    constexpr qreal proxyCardPadding = 12;

    QColor cardAlpha(QColor color, int alpha)
    {
        color.setAlpha(alpha);
        return color;
    }

    // Returns the style's font multiplied by the user's text scale. A scale that is not finite or
    // not positive leaves the font as it is. Pixel sizes are rounded to whole pixels and kept at 1
    // or more, so 14 px at 1.15 gives 16.1 and becomes 16.
    QFont scaledStyleFont(material::TextStyle style)
    {
        QFont font = material::TypeScale::font(style);
        const double scale = NumExt::textScaleFactor();
        if (std::isfinite(scale) && scale > 0 && scale != 1.0) {
            // A font sized in points reports a pixel size of -1, which sends it to the point
            // branch.
            if (font.pixelSize() > 0)
                font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
            else if (font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() * scale);
        }
        return font;
    }
}

// Works out the facts about a name on its first use and answers from the map afterwards. The
// reference points into the cache, so it must not be kept across clear().
const ProxyNameCache::Entry &ProxyNameCache::entry(const QString &name)
{
    const auto found = m_entries.find(name);
    if (found != m_entries.end())
        return found->second;
    Entry made;
    made.banner = isProxyInfoBanner(name);
    made.bannerText = made.banner ? proxyInfoBannerText(name) : QString();
    made.display = proxyDisplayName(name);
    // The spans are cut from the display name, not the raw one, because a flag may have been put
    // in front; lines() relies on the two matching.
    made.spans = emojiSpans(made.display);
    made.recommended = isRecommendedProxyName(name);
    // Counts only misses, so it tells how often names really had to be processed.
    ++m_segmentations;
    return m_entries.emplace(name, std::move(made)).first->second;
}

// Shapes one emoji cluster with the emoji family at the size and weight of the given font. The map
// is shared by all caches in the process and outlives clear(), so a glyph shaped during the
// warm-up is ready for the real cards.
const ProxyNameCache::EmojiGlyphs &ProxyNameCache::emojiGlyphs(const QString &cluster, const QFont &font)
{
    // Painting happens on the UI thread only. Node-based: the references
    // the laid-out names keep stay valid.
    static std::unordered_map<QString, EmojiGlyphs> shaped;
    const QString key = font.key() + QLatin1Char('|') + cluster;
    const auto found = shaped.find(key);
    if (found != shaped.end())
        return found->second;
    QFont emojiFont = font;
    emojiFont.setFamilies({ material::Fonts::emojiFamily() });
    QTextLayout layout(cluster, emojiFont);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // With the line at the origin, the glyph positions count from its top left corner, which is
    // what paintName adds its own origin to.
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    EmojiGlyphs glyphs;
    glyphs.runs = layout.glyphRuns();
    glyphs.advance = line.naturalTextWidth();
    glyphs.ascent = line.ascent();
    return shaped.emplace(key, std::move(glyphs)).first->second;
}

// Lays a name out in at most maxLines lines and keeps the result until the font, width or limit
// changes. Such a change drops the lines of all names, so a returned reference must not be held
// over a call with other measures.
const ProxyNameCache::Lines &ProxyNameCache::lines(const QString &name, const QFont &font, qreal width, int maxLines)
{
    // Laid-out lines hold for one font, width and line limit at a time.
    const QString key
        = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + QString::number(maxLines);
    if (key != m_linesKey) {
        m_lines.clear();
        m_linesKey = key;
    }
    const auto found = m_lines.find(name);
    if (found != m_lines.end())
        return found->second;

    const Entry &shown = entry(name);
    Lines made;
    // Each emoji becomes one no-break space as wide as the emoji; `skipped`
    // maps a position in the laid-out text back to the display text.
    const QChar placeholder(0x00A0);
    const qreal placeholderAdvance = QFontMetricsF(font).horizontalAdvance(placeholder);
    QString text;
    text.reserve(shown.display.size());
    QList<QTextLayout::FormatRange> ranges;
    QList<std::pair<int, int>> skipped;
    for (const EmojiSpan &span : shown.spans) {
        if (!span.emoji) {
            text += span.text;
            continue;
        }
        const EmojiGlyphs &glyphs = emojiGlyphs(span.text, font);
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(text.size());
        range.length = 1;
        range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        // The extra spacing widens the placeholder to the emoji's advance: a space 4 wide standing
        // for an emoji 18 wide gets 14 more.
        range.format.setFontLetterSpacing(glyphs.advance - placeholderAdvance);
        ranges.append(range);
        made.emoji.append({ range.start, &glyphs });
        // Records how many UTF-16 units the placeholder hides: a flag made of two regional
        // indicators has 4 units, so 3 are missing from the laid-out text.
        skipped.append({ range.start, static_cast<int>(span.text.size()) - 1 });
        text += placeholder;
    }
    made.layout = std::make_unique<QTextLayout>(text, font);
    made.layout->setFormats(ranges);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    made.layout->setTextOption(option);
    made.layout->beginLayout();
    // These positions only keep the lines apart inside the layout; paintName subtracts them again
    // and places the rows by its own line height.
    const qreal lineHeight = QFontMetricsF(font).height();
    qreal y = 0;
    while (made.shownLines < maxLines) {
        QTextLine line = made.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += lineHeight;
        ++made.shownLines;
    }
    made.layout->endLayout();
    if (made.shownLines > 0) {
        const QTextLine last = made.layout->lineAt(made.shownLines - 1);
        const int end = last.textStart() + last.textLength();
        // Text left over after the last allowed line means the name did not fit, so that line is
        // replaced by an elided string.
        if (end < text.size()) {
            int start = last.textStart();
            // Moves the start from the laid-out text back to the display text by adding the units
            // hidden before it. With one flag at position 0 and a last line starting at 10, the
            // display text is cut from 13.
            for (const auto &[position, extra] : std::as_const(skipped))
                start += position < last.textStart() ? extra : 0;
            // The string comes from the display text, so it holds the real emoji and is drawn
            // without the separate glyphs.
            made.elidedLast = QFontMetricsF(font).elidedText(shown.display.mid(start), Qt::ElideRight, width);
        }
    }
    return m_lines.emplace(name, std::move(made)).first->second;
}

// Empties what belongs to this cache; the shaped emoji stay, as other caches share them.
void ProxyNameCache::clear()
{
    m_entries.clear();
    m_lines.clear();
    m_linesKey.clear();
}

namespace
{
    /// Names in every region the cards give a flag (proxyDisplayName puts
    /// it in front), in Chinese and in Latin text with digits, as the
    /// service names its lines.
    QStringList warmUpNames(int part)
    {
        static const QStringList regions[] = {
            { QStringLiteral("香港 01 - Vless"), QStringLiteral("新加坡 02 IPLC"), QStringLiteral("日本 03"),
                QStringLiteral("韩国 04 | 首尔"), QStringLiteral("台湾 05") },
            { QStringLiteral("美国 06 - Trojan"), QStringLiteral("英国 07"), QStringLiteral("德国 08"),
                QStringLiteral("荷兰 09"), QStringLiteral("Japan 10 | Tokyo") },
        };
        // The index is not checked: part must be 0 or 1.
        return regions[part];
    }

    /// Every printable ASCII character, so the glyphs of Latin names and
    /// numbers are in the glyph cache of each card style.
    QString printableAscii()
    {
        QString text;
        for (char16_t c = 0x20; c < 0x7F; ++c)
            text.append(QChar(c));
        return text;
    }

    void paintSampleCards(const QStringList &sample, ProxyCardType cardType, const std::optional<qint64> &delay)
    {
        // The name cache is local and gone on return. What lasts is the state shared across the
        // process, such as the shaped emoji and the font data.
        ProxyNameCache names;
        ProxyCardPainter painter(names, currentProxyLineHeights());
        QImage image(240, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter onImage(&image);
        for (const QString &name : sample) {
            painter.paint(onImage, QRectF(0, 0, 240, 120), Proxy { name, QStringLiteral("Vless"), std::nullopt },
                GroupType::URLTest, cardType, ProxyCardState { false, true, delay });
        }
    }

    void paintStyleGlyphs()
    {
        QImage image(1600, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter onImage(&image);
        const QString text = printableAscii();
        for (const auto style :
            { material::TextStyle::bodyMedium, material::TextStyle::bodySmall, material::TextStyle::labelSmall }) {
            onImage.setFont(ProxyCardPainter::styleFont(style));
            onImage.drawText(QPointF(0, 30), text);
        }
        QFont chip = ProxyCardPainter::styleFont(material::TextStyle::labelSmall);
        // The chip of recommended names uses this heavier weight, which is a font of its own with
        // its own glyphs.
        chip.setWeight(QFont::DemiBold);
        onImage.setFont(chip);
        onImage.drawText(QPointF(0, 30), text);
    }

    // One counter for the whole process, so each step is paid once no matter who asks for it or
    // how often.
    int &warmUpStepsPaid()
    {
        static int paid = 0;
        return paid;
    }
}

// Runs the next unpaid step and tells whether more remain. The first four calls return true, the
// fifth does the last step and returns false, and later calls do nothing.
bool ProxyCardWarmUp::step()
{
    // Each step has a first-time cost of its own: the segmentation data; the
    // Latin glyphs of each card style; the Chinese fallback font with half
    // the region flags; the other flags; then the other card kinds (chip,
    // latency ring and texts).
    constexpr int steps = 5;
    int &paid = warmUpStepsPaid();
    switch (paid) {
    case 0:
        (void)emojiSpans(proxyDisplayName(warmUpNames(0).constFirst()));
        break;
    case 1:
        paintStyleGlyphs();
        break;
    case 2:
        paintSampleCards(warmUpNames(0), ProxyCardType::expand, 80);
        break;
    case 3:
        paintSampleCards(warmUpNames(1), ProxyCardType::expand, std::nullopt);
        break;
    case 4:
        paintSampleCards({ warmUpNames(0).constFirst() }, ProxyCardType::min, 0);
        paintSampleCards({ warmUpNames(1).constFirst() }, ProxyCardType::shrink, -1);
        break;
    default:
        return false;
    }
    ++paid;
    return paid < steps;
}

// Pays all remaining steps at once. A step already scheduled then finds nothing to do and
// schedules no further one.
void ProxyCardWarmUp::finish()
{
    while (step()) { }
}

// Runs one step per timer event, so the event loop can handle input and painting in between. Only
// the first step waits for the delay; the rest follow with a zero timer until step() returns false
// or the context is gone.
void ProxyCardWarmUp::schedule(QObject *context, std::chrono::milliseconds delay)
{
    QTimer::singleShot(delay, context, [context = QPointer<QObject>(context)] {
        if (context && step())
            schedule(context, std::chrono::milliseconds(0));
    });
}

ProxyLineHeights currentProxyLineHeights()
{
    // Heights are rounded up to whole pixels, so 19.2 becomes 20, and come from the same scaled
    // fonts that the painter uses.
    const auto height
        = [](material::TextStyle style) { return std::ceil(QFontMetricsF(scaledStyleFont(style)).height()); };
    return ProxyLineHeights { height(material::TextStyle::bodyMedium), height(material::TextStyle::bodySmall),
        height(material::TextStyle::labelSmall), height(material::TextStyle::titleMedium) };
}

QFont ProxyCardPainter::styleFont(material::TextStyle style)
{
    return scaledStyleFont(style);
}

// The cache is borrowed and must outlive the painter. Fonts and line heights are taken here, so
// they should come from the same text scale for the boxes to fit the text.
ProxyCardPainter::ProxyCardPainter(ProxyNameCache &names, ProxyLineHeights lines)
    : m_names(&names)
    , m_lines(lines)
    , m_bodyMedium(styleFont(material::TextStyle::bodyMedium))
    , m_bodySmall(styleFont(material::TextStyle::bodySmall))
    , m_labelSmall(styleFont(material::TextStyle::labelSmall))
{
}

// Splits a card into name, description and delay boxes, with the content centred vertically. With
// line heights of 20, 16 and 14, a min card needs 20 + 8 + 16 = 44 and an expand card 40 + 8 + 16
// + 6 + 14 = 84; in a card 108 high the latter starts 12 below the top.
ProxyCardPainter::CardBoxes ProxyCardPainter::cardBoxes(const QRectF &rect, ProxyCardType cardType) const
{
    const qreal nameLines = cardType == ProxyCardType::min ? 1 : 2;
    const qreal contentHeight = nameLines * m_lines.bodyMedium + 8 + m_lines.bodySmall
        + (cardType == ProxyCardType::expand ? 6 + m_lines.labelSmall : 0);
    const qreal top = rect.top() + (rect.height() - contentHeight) / 2;
    const qreal left = rect.left() + proxyCardPadding;
    const qreal width = rect.width() - 2 * proxyCardPadding;
    const qreal descTop = top + nameLines * m_lines.bodyMedium + 8;
    CardBoxes boxes { static_cast<int>(nameLines), QRectF(left, top, width, nameLines * m_lines.bodyMedium),
        QRectF(left, descTop, width, m_lines.bodySmall), QRectF() };
    // Only an expand card has a row of its own for the delay, across the full width.
    if (cardType == ProxyCardType::expand) {
        boxes.delay = QRectF(left, descTop + m_lines.bodySmall + 6, width, m_lines.labelSmall);
        return boxes;
    }
    // On the description row, at its end.
    const qreal delayWidth
        = std::min(width / 2, QFontMetricsF(m_labelSmall).horizontalAdvance(QStringLiteral("0000 ms")) + 4);
    // The delay box fits four digits with the unit but takes at most half the row, so a narrow
    // card keeps room for the description, which ends 4 before it.
    boxes.delay = QRectF(left + width - delayWidth, descTop, delayWidth, m_lines.bodySmall);
    boxes.desc.setRight(boxes.delay.left() - 4);
    return boxes;
}

QRectF ProxyCardPainter::delayRect(const QRectF &rect, ProxyCardType cardType) const
{
    return cardBoxes(rect, cardType).delay;
}

ProxyCardHit ProxyCardPainter::hitTest(
    const QRectF &rect, const Proxy &proxy, ProxyCardType cardType, const QPointF &point)
{
    if (!rect.contains(point) || m_names->entry(proxy.name).banner)
        return ProxyCardHit::none;
    // The delay box lies inside the card, so it has to be tested first. Banner names have already
    // been ruled out, as they take no taps.
    return delayRect(rect, cardType).contains(point) ? ProxyCardHit::delay : ProxyCardHit::card;
}

void ProxyCardPainter::paintBanner(QPainter &painter, const QRectF &rect, const QString &text)
{
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    painter.setFont(m_labelSmall);
    painter.setPen(cardAlpha(QColor::fromRgb(scheme.onSurfaceVariant), 0xCC));
    const QRectF box = rect.adjusted(10, 6, -10, -6);
    const QFontMetricsF metrics(m_labelSmall);
    // At most two lines, the second elided.
    QString shown = text;
    // Two box widths are the most that two lines can hold. One average character is held back
    // because wrapping seldom fills the first line exactly: with a box of 100 and characters of 6,
    // a text of 230 is cut to 194.
    if (metrics.horizontalAdvance(text) > 2 * box.width())
        shown = metrics.elidedText(text, Qt::ElideRight, 2 * box.width() - metrics.averageCharWidth());
    painter.drawText(box, Qt::AlignCenter | Qt::TextWrapAnywhere, shown);
}

// Draws the cached lines row by row, spaced by the line height that cardBoxes used, so the name
// stays within its box.
void ProxyCardPainter::paintName(
    QPainter &painter, const QRectF &box, const QString &name, int maxLines, const QColor &color)
{
    const ProxyNameCache::Lines &laid = m_names->lines(name, m_bodyMedium, box.width(), maxLines);
    painter.setPen(color);
    for (int i = 0; i < laid.shownLines; ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        const QPointF at(box.left(), box.top() + i * m_lines.bodyMedium);
        if (i == laid.shownLines - 1 && laid.elidedLast) {
            painter.setFont(m_bodyMedium);
            painter.drawText(QRectF(at, QSizeF(box.width(), m_lines.bodyMedium)), Qt::AlignLeft | Qt::AlignVCenter,
                *laid.elidedLast);
            continue;
        }
        // The line's baseline as if the emoji were laid out in it: as low as
        // the tallest of its fonts needs.
        const int start = line.textStart();
        const int end = start + line.textLength();
        qreal ascent = line.ascent();
        for (const ProxyNameCache::Lines::Emoji &emoji : laid.emoji) {
            // Only emoji on this line count, so a line without any keeps its own baseline.
            if (emoji.position >= start && emoji.position < end)
                ascent = std::max(ascent, emoji.glyphs->ascent);
        }
        const qreal drop = ascent - line.ascent();
        // Taking line.y() away cancels the position given in lines(), and the drop lowers the text
        // to the common baseline. With a text ascent of 15 and an emoji ascent of 17, the text
        // moves down by 2 and both baselines lie 17 below the row's top.
        line.draw(&painter, at - QPointF(0, line.y() - drop));
        for (const ProxyNameCache::Lines::Emoji &emoji : laid.emoji) {
            if (emoji.position < start || emoji.position >= end)
                continue;
            // The placeholder's place on the line gives x. Subtracting the emoji's own ascent puts
            // its baseline on the shared one, as its glyphs count from the top of their line.
            const QPointF origin(at.x() + line.cursorToX(emoji.position), at.y() + ascent - emoji.glyphs->ascent);
            for (const QGlyphRun &run : emoji.glyphs->runs)
                painter.drawGlyphRun(origin, run);
        }
    }
}

void ProxyCardPainter::paintDelay(
    QPainter &painter, const QRectF &box, const std::optional<qint64> &delay, Qt::Alignment align)
{
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    painter.setFont(m_labelSmall);
    // The value and failed cases dereference the delay, so proxyDelayShown may return them only
    // for a delay that is set.
    switch (proxyDelayShown(delay)) {
    case ProxyDelayShown::testing: {
        const qreal side = m_lines.labelSmall;
        const qreal x = (align & Qt::AlignRight) ? box.right() - side : box.left();
        // The inset of 2 leaves room for the 2 wide pen, half of which falls outside the arc.
        const QRectF ring = QRectF(x, box.top(), side, side).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(QColor::fromRgb(scheme.primary), 2));
        // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and runs 270
        // degrees clockwise to nine, leaving the upper left quarter open.
        painter.drawArc(ring, 90 * 16, -270 * 16);
        return;
    }
    case ProxyDelayShown::untested:
        painter.setPen(cardAlpha(QColor::fromRgb(scheme.onSurfaceVariant), 0x99));
        painter.drawText(box, align | Qt::AlignVCenter,
            QFontMetricsF(m_labelSmall).elidedText(ProxiesTexts::untested(), Qt::ElideRight, box.width()));
        return;
    case ProxyDelayShown::value:
        painter.setPen(QColor::fromRgba(proxyDelayColor(*delay)));
        painter.drawText(box, align | Qt::AlignVCenter, QString::number(*delay) + QStringLiteral(" ms"));
        return;
    case ProxyDelayShown::failed:
        painter.setPen(QColor::fromRgba(proxyDelayColor(*delay)));
        painter.drawText(box, align | Qt::AlignVCenter,
            QFontMetricsF(m_labelSmall).elidedText(ProxiesTexts::timeout(), Qt::ElideRight, box.width()));
        return;
    }
}

// Draws from back to front: background, border, name, description row, delay and finally the pin
// mark. The painter should arrive without a brush, because the border is drawn as a path and would
// otherwise be filled.
void ProxyCardPainter::paint(QPainter &painter, const QRectF &rect, const Proxy &proxy, GroupType groupType,
    ProxyCardType cardType, const ProxyCardState &state)
{
    const ProxyNameCache::Entry &shown = m_names->entry(proxy.name);
    if (shown.banner) {
        paintBanner(painter, rect, shown.bannerText);
        return;
    }
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath outline;
    // The half pixel inset centres the 1 wide border on whole pixels, so it stays sharp and inside
    // the card.
    outline.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), proxyCardRadius, proxyCardRadius);
    painter.fillPath(outline, CommonCard::backgroundColor(scheme, CommonCardType::plain, state.selected));
    if (const auto border = CommonCard::borderColor(scheme, CommonCardType::plain, false, state.selected, false)) {
        painter.setPen(QPen(*border, 1));
        painter.drawPath(outline);
    }

    const QColor text = QColor::fromRgb(scheme.onSurface);
    const CardBoxes boxes = cardBoxes(rect, cardType);
    paintName(painter, boxes.name, proxy.name, boxes.nameLines, text);

    // A copy, since the chip takes its share from the left and the description gets what remains.
    QRectF descBox = boxes.desc;
    if (shown.recommended) {
        const QString chip = ProxiesTexts::recommendedAuto();
        QFont chipFont = m_labelSmall;
        chipFont.setWeight(QFont::DemiBold);
        const QFontMetricsF chipMetrics(chipFont);
        // The 12 is 6 of padding on each side. In a row of 120, a chip text of 50 gives a pill of
        // 62, and the description starts at 68 with 52 left.
        const qreal chipWidth = std::min(descBox.width(), chipMetrics.horizontalAdvance(chip) + 12);
        const QRectF pill(descBox.left(), descBox.center().y() - (chipMetrics.height() * 1.2 + 2) / 2, chipWidth,
            chipMetrics.height() * 1.2 + 2);
        QPainterPath pillPath;
        pillPath.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        QColor pillColor = QColor::fromRgb(scheme.primary);
        pillColor.setAlphaF(0.14);
        painter.fillPath(pillPath, pillColor);
        painter.setFont(chipFont);
        painter.setPen(QColor::fromRgb(scheme.primary));
        painter.drawText(pill.adjusted(6, 0, -6, 0), Qt::AlignCenter,
            chipMetrics.elidedText(chip, Qt::ElideRight, pill.width() - 12));
        descBox.setLeft(pill.right() + 6);
    }
    const QString desc = proxyProtocolText(proxy.type);
    // A chip that fills the whole row leaves a width of -6, and the description is then left out.
    if (!desc.isEmpty() && descBox.width() > 0) {
        painter.setFont(m_bodySmall);
        painter.setPen(cardAlpha(text, 0xCC));
        painter.drawText(descBox, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(m_bodySmall).elidedText(desc, Qt::ElideRight, descBox.width()));
    }
    // The alignment follows cardBoxes: at the left on a row of its own, at the right when it
    // shares the description row.
    paintDelay(painter, boxes.delay, state.delay, cardType == ProxyCardType::expand ? Qt::AlignLeft : Qt::AlignRight);

    // A pin is marked only in groups that choose by themselves; in other groups a stored choice
    // shows no mark.
    if (state.pinned && (groupType == GroupType::URLTest || groupType == GroupType::Fallback)) {
        const qreal side = 24;
        // The mark sits 8 from the top and right edges: on a card ending at 240 it spans 208 to
        // 232.
        const QRectF mark(rect.right() - 8 - side, rect.top() + 8, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(scheme.secondaryContainer));
        painter.drawEllipse(mark);
        material::Icons::paint(
            painter, mark.adjusted(4, 4, -4, -4), material::Icon::check, QColor::fromRgb(scheme.onSecondaryContainer));
        // Without this reset, the next card drawn with the same painter would have its inside
        // filled by the border's drawPath.
        painter.setBrush(Qt::NoBrush);
    }
}
