#include "views/proxies/ProxyCardPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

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

    QFont scaledStyleFont(material::TextStyle style)
    {
        QFont font = material::TypeScale::font(style);
        const double scale = NumExt::textScaleFactor();
        if (std::isfinite(scale) && scale > 0 && scale != 1.0) {
            if (font.pixelSize() > 0)
                font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
            else if (font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() * scale);
        }
        return font;
    }
}

const ProxyNameCache::Entry &ProxyNameCache::entry(const QString &name)
{
    const auto found = m_entries.find(name);
    if (found != m_entries.end())
        return found->second;
    Entry made;
    made.banner = isProxyInfoBanner(name);
    made.bannerText = made.banner ? proxyInfoBannerText(name) : QString();
    made.display = proxyDisplayName(name);
    made.spans = emojiSpans(made.display);
    made.recommended = isRecommendedProxyName(name);
    ++m_segmentations;
    return m_entries.emplace(name, std::move(made)).first->second;
}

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
    made.layout = std::make_unique<QTextLayout>(shown.display, font);
    QList<QTextLayout::FormatRange> ranges;
    int position = 0;
    for (const EmojiSpan &span : shown.spans) {
        if (span.emoji) {
            QTextLayout::FormatRange range;
            range.start = position;
            range.length = static_cast<int>(span.text.size());
            QFont emoji = font;
            emoji.setFamilies({ material::Fonts::emojiFamily() });
            range.format.setFont(emoji);
            ranges.append(range);
        }
        position += static_cast<int>(span.text.size());
    }
    made.layout->setFormats(ranges);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    made.layout->setTextOption(option);
    made.layout->beginLayout();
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
        if (end < shown.display.size()) {
            made.elidedLast
                = QFontMetricsF(font).elidedText(shown.display.mid(last.textStart()), Qt::ElideRight, width);
        }
    }
    return m_lines.emplace(name, std::move(made)).first->second;
}

void ProxyNameCache::clear()
{
    m_entries.clear();
    m_lines.clear();
    m_linesKey.clear();
}

material::Icon proxiesGlyph(char32_t codePoint)
{
    return material::Icons::fromLegacyCodePoint(codePoint).value_or(static_cast<material::Icon>(codePoint));
}

ProxyLineHeights currentProxyLineHeights()
{
    const auto height
        = [](material::TextStyle style) { return std::ceil(QFontMetricsF(scaledStyleFont(style)).height()); };
    return ProxyLineHeights { height(material::TextStyle::bodyMedium), height(material::TextStyle::bodySmall),
        height(material::TextStyle::labelSmall), height(material::TextStyle::titleMedium) };
}

QFont ProxyCardPainter::styleFont(material::TextStyle style)
{
    return scaledStyleFont(style);
}

ProxyCardPainter::ProxyCardPainter(ProxyNameCache &names, ProxyLineHeights lines)
    : m_names(&names)
    , m_lines(lines)
    , m_bodyMedium(styleFont(material::TextStyle::bodyMedium))
    , m_bodySmall(styleFont(material::TextStyle::bodySmall))
    , m_labelSmall(styleFont(material::TextStyle::labelSmall))
{
}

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
    if (cardType == ProxyCardType::expand) {
        boxes.delay = QRectF(left, descTop + m_lines.bodySmall + 6, width, m_lines.labelSmall);
        return boxes;
    }
    // On the description row, at its end.
    const qreal delayWidth
        = std::min(width / 2, QFontMetricsF(m_labelSmall).horizontalAdvance(QStringLiteral("0000 ms")) + 4);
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
    if (metrics.horizontalAdvance(text) > 2 * box.width())
        shown = metrics.elidedText(text, Qt::ElideRight, 2 * box.width() - metrics.averageCharWidth());
    painter.drawText(box, Qt::AlignCenter | Qt::TextWrapAnywhere, shown);
}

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
        } else {
            line.draw(&painter, at - QPointF(0, line.y()));
        }
    }
}

void ProxyCardPainter::paintDelay(
    QPainter &painter, const QRectF &box, const std::optional<qint64> &delay, Qt::Alignment align)
{
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    painter.setFont(m_labelSmall);
    switch (proxyDelayShown(delay)) {
    case ProxyDelayShown::testing: {
        const qreal side = m_lines.labelSmall;
        const qreal x = (align & Qt::AlignRight) ? box.right() - side : box.left();
        const QRectF ring = QRectF(x, box.top(), side, side).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(QColor::fromRgb(scheme.primary), 2));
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
    outline.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), proxyCardRadius, proxyCardRadius);
    painter.fillPath(outline, CommonCard::backgroundColor(scheme, CommonCardType::plain, state.selected));
    if (const auto border = CommonCard::borderColor(scheme, CommonCardType::plain, false, state.selected, false)) {
        painter.setPen(QPen(*border, 1));
        painter.drawPath(outline);
    }

    const QColor text = QColor::fromRgb(scheme.onSurface);
    const CardBoxes boxes = cardBoxes(rect, cardType);
    paintName(painter, boxes.name, proxy.name, boxes.nameLines, text);

    QRectF descBox = boxes.desc;
    if (shown.recommended) {
        const QString chip = ProxiesTexts::recommendedAuto();
        QFont chipFont = m_labelSmall;
        chipFont.setWeight(QFont::DemiBold);
        const QFontMetricsF chipMetrics(chipFont);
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
    if (!desc.isEmpty() && descBox.width() > 0) {
        painter.setFont(m_bodySmall);
        painter.setPen(cardAlpha(text, 0xCC));
        painter.drawText(descBox, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(m_bodySmall).elidedText(desc, Qt::ElideRight, descBox.width()));
    }
    paintDelay(painter, boxes.delay, state.delay, cardType == ProxyCardType::expand ? Qt::AlignLeft : Qt::AlignRight);

    if (state.pinned && (groupType == GroupType::URLTest || groupType == GroupType::Fallback)) {
        const qreal side = 24;
        const QRectF mark(rect.right() - 8 - side, rect.top() + 8, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(scheme.secondaryContainer));
        painter.drawEllipse(mark);
        material::Icons::paint(
            painter, mark.adjusted(4, 4, -4, -4), material::Icon::check, QColor::fromRgb(scheme.onSecondaryContainer));
        painter.setBrush(Qt::NoBrush);
    }
}
