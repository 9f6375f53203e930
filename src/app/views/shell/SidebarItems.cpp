#include "views/shell/SidebarItems.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "controls/Ink.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

namespace
{
    constexpr int sidebarOuterX = 8;
    constexpr int sidebarOuterY = 1;
    constexpr int sidebarIconPx = 22;
    constexpr int sidebarGap = 14;
    constexpr qreal sidebarRadius = 12;
    constexpr QRgb sidebarEmphasisDot = 0xFF22C55E;

    QColor sidebarRole(material::ColorRole role, qreal opacity = 1.0)
    {
        return material::Theme::instance().color(role, opacity);
    }

    QFont sidebarFont(material::TextStyle style, int weight)
    {
        QFont font = material::TypeScale::font(style);
        font.setWeight(static_cast<QFont::Weight>(weight));
        return font;
    }

    void sidebarPaintIcon(QPainter &painter, const QRectF &rect, char32_t codePoint, const QColor &color)
    {
        const auto icon = material::Icons::fromLegacyCodePoint(codePoint);
        material::Icons::paint(painter, rect, icon ? *icon : static_cast<material::Icon>(codePoint), color);
    }
}

SidebarNavRow::SidebarNavRow(char32_t icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_ink(new material::Ink(this))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SidebarNavRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void SidebarNavRow::setEmphasis(bool emphasis)
{
    if (m_emphasis == emphasis)
        return;
    m_emphasis = emphasis;
    update();
}

QColor SidebarNavRow::foreground() const
{
    if (m_selected)
        return sidebarRole(&material::ColorScheme::onSecondaryContainer);
    if (m_emphasis)
        return sidebarRole(&material::ColorScheme::primary);
    return sidebarRole(&material::ColorScheme::onSurfaceVariant);
}

QColor SidebarNavRow::background() const
{
    if (m_selected)
        return sidebarRole(&material::ColorScheme::secondaryContainer);
    if (m_emphasis)
        return sidebarRole(&material::ColorScheme::primary, 0.10);
    return Qt::transparent;
}

int SidebarNavRow::labelWeight() const
{
    return m_selected || m_emphasis ? 700 : 500;
}

int SidebarNavRow::textWidthFor(int width) const
{
    return std::max(1, width - 2 * sidebarOuterX - 14 - sidebarIconPx - sidebarGap - 14);
}

QSize SidebarNavRow::sizeHint() const
{
    const QFontMetrics metrics(sidebarFont(material::TextStyle::labelLarge, 700));
    const int width = 14 + sidebarIconPx + sidebarGap + metrics.horizontalAdvance(text()) + 14 + 2 * sidebarOuterX;
    return { width, heightForWidth(this->width() > 0 ? this->width() : width) };
}

int SidebarNavRow::heightForWidth(int width) const
{
    // Long labels wrap within the column.
    const QFontMetrics metrics(sidebarFont(material::TextStyle::labelLarge, 700));
    const QRect text = metrics.boundingRect(QRect(0, 0, textWidthFor(width), 1000), Qt::TextWordWrap, this->text());
    return std::max(sidebarIconPx, text.height()) + 22 + 2 * sidebarOuterY;
}

void SidebarNavRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF piece = QRectF(rect()).adjusted(sidebarOuterX, sidebarOuterY, -sidebarOuterX, -sidebarOuterY);
    QPainterPath shape;
    shape.addRoundedRect(piece, sidebarRadius, sidebarRadius);
    painter.fillPath(shape, background());
    const QColor color = foreground();
    m_ink->paint(painter, shape, color);

    const QRectF iconRect(piece.left() + 14, piece.center().y() - sidebarIconPx / 2.0, sidebarIconPx, sidebarIconPx);
    sidebarPaintIcon(painter, iconRect, m_icon, color);
    if (m_emphasis) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(sidebarEmphasisDot));
        painter.drawEllipse(QRectF(iconRect.right() - 5, iconRect.top() - 2, 7, 7));
    }
    painter.setFont(sidebarFont(material::TextStyle::labelLarge, labelWeight()));
    painter.setPen(color);
    const QRectF textRect(
        iconRect.right() + sidebarGap, piece.top(), piece.right() - 14 - iconRect.right() - sidebarGap, piece.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
}

SidebarLink::SidebarLink(char32_t icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_ink(new material::Ink(this))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SidebarLink::setLabel(const QString &label)
{
    setText(label);
    updateGeometry();
    update();
}

void SidebarLink::setSubtitle(const std::optional<QString> &subtitle)
{
    m_subtitle = subtitle;
    updateGeometry();
    update();
}

void SidebarLink::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void SidebarLink::setDestructive(bool destructive)
{
    m_destructive = destructive;
    update();
}

void SidebarLink::setHighlight(bool highlight)
{
    m_highlight = highlight;
    update();
}

void SidebarLink::setShowBadge(bool show)
{
    m_showBadge = show;
    update();
}

QColor SidebarLink::foreground() const
{
    if (m_destructive)
        return sidebarRole(&material::ColorScheme::error);
    if (m_highlight)
        return sidebarRole(&material::ColorScheme::primary);
    if (m_selected)
        return sidebarRole(&material::ColorScheme::onSecondaryContainer);
    return sidebarRole(&material::ColorScheme::onSurfaceVariant);
}

QColor SidebarLink::background() const
{
    if (m_selected)
        return sidebarRole(&material::ColorScheme::secondaryContainer);
    if (m_highlight)
        return sidebarRole(&material::ColorScheme::primary, 0.12);
    return Qt::transparent;
}

int SidebarLink::labelWeight() const
{
    return m_selected || m_highlight ? 700 : 500;
}

QRect SidebarLink::contentRectFor(int width, int *labelHeight, int *subtitleHeight) const
{
    const QFontMetrics label(sidebarFont(material::TextStyle::labelLarge, 700));
    const QFontMetrics small(material::TypeScale::font(material::TextStyle::labelSmall));
    int natural = label.horizontalAdvance(text());
    if (m_subtitle)
        natural = std::max(natural, small.horizontalAdvance(*m_subtitle));
    const int chrome = 10 + sidebarIconPx + sidebarGap + 14;
    const int available = std::max(1, width - 2 * sidebarOuterX - chrome);
    const int textWidth = std::min(natural, available);
    // Long labels wrap within the column.
    const int labelLines
        = label.boundingRect(QRect(0, 0, std::max(1, textWidth), 1000), Qt::TextWordWrap, text()).height();
    const int subtitleLines = m_subtitle
        ? small.boundingRect(QRect(0, 0, std::max(1, textWidth), 1000), Qt::TextWordWrap, *m_subtitle).height()
        : 0;
    if (labelHeight)
        *labelHeight = labelLines;
    if (subtitleHeight)
        *subtitleHeight = subtitleLines;
    const int height = 10 + std::max(sidebarIconPx, labelLines + subtitleLines) + 10;
    return { sidebarOuterX, sidebarOuterY, chrome + textWidth, height };
}

QSize SidebarLink::sizeHint() const
{
    const QRect natural = contentRectFor(10000);
    return { natural.width() + 2 * sidebarOuterX, heightForWidth(width() > 0 ? width() : natural.width()) };
}

int SidebarLink::heightForWidth(int width) const
{
    return contentRectFor(width).height() + 2 * sidebarOuterY;
}

bool SidebarLink::hitButton(const QPoint &position) const
{
    return contentRect().contains(position);
}

void SidebarLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int labelHeight = 0;
    int subtitleHeight = 0;
    const QRectF piece = contentRectFor(width(), &labelHeight, &subtitleHeight);
    QPainterPath shape;
    shape.addRoundedRect(piece, sidebarRadius, sidebarRadius);
    painter.fillPath(shape, background());
    const QColor color = foreground();
    m_ink->paint(painter, shape, color);

    const QRectF iconRect(piece.left() + 10, piece.center().y() - sidebarIconPx / 2.0, sidebarIconPx, sidebarIconPx);
    sidebarPaintIcon(painter, iconRect, m_icon, color);
    if (m_showBadge) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(sidebarRole(&material::ColorScheme::error));
        painter.drawEllipse(QRectF(iconRect.right() - 6, iconRect.top() - 2, 8, 8));
    }

    const qreal textLeft = iconRect.right() + sidebarGap;
    const qreal textWidth = std::max<qreal>(1, piece.right() - 14 - textLeft);
    qreal y = piece.center().y() - (labelHeight + subtitleHeight) / 2.0;
    painter.setFont(sidebarFont(material::TextStyle::labelLarge, labelWeight()));
    painter.setPen(color);
    painter.drawText(
        QRectF(textLeft, y, textWidth, labelHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    if (m_subtitle) {
        y += labelHeight;
        painter.setFont(material::TypeScale::font(material::TextStyle::labelSmall));
        painter.setPen(sidebarRole(&material::ColorScheme::onSurfaceVariant, 0.70));
        painter.drawText(QRectF(textLeft, y, textWidth, subtitleHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, *m_subtitle);
    }
}
