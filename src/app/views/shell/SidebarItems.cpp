/*
 * Sizes and paints the two kinds of side bar item. The shared base keeps the icon, selection and
 * density and paints the rounded piece with its ink and icon, while the subclasses choose colours,
 * weight and text geometry. An item's height comes from breaking its label for a given width in
 * the bold face, and painting breaks it again the same way, so the width arithmetic for measuring
 * and for painting must stay in step. Setters that can change the size call updateGeometry()
 * before update(); those that change only the look just repaint.
 */
#include "views/shell/SidebarItems.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "controls/Ink.h"
#include "theme/Icons.h"
#include "theme/LineBreaks.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

namespace
{
    // The outer values are the margin between the widget's edge and its highlight. The inner
    // paddings, 14 for rows and 10 and 14 for links, are literals repeated in the measuring and
    // painting code and must change together.
    constexpr int sidebarOuterX = 8;
    constexpr int sidebarOuterY = 1;
    constexpr int sidebarIconPx = 22;
    constexpr int sidebarGap = 14;
    constexpr qreal sidebarRadius = 12;
    // Opaque green as ARGB. It is a fixed colour and not a theme role, so it stays the same in
    // every scheme.
    constexpr QRgb sidebarEmphasisDot = 0xFF22C55E;

    // Asks the theme on each call, so a repaint picks up the colours in force at that moment.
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

    /// The width to hint a height for: the column's, as the item always
    /// spans the column it sits in; the natural one outside a bounded column.
    /// A layout bounds a fixed-height item by its hint, so the hint must count
    /// the lines the item will really have: at its natural width rounding can
    /// break a label that fits the column on one line.
    int sidebarHintWidth(const QWidget *item, int natural)
    {
        // QWIDGETSIZE_MAX is Qt's default maximum, so anything smaller means the column was given
        // a bound. A column limited to 240 answers 240 even for an item whose natural width is
        // 150.
        const QWidget *column = item->parentWidget();
        if (column && column->maximumWidth() < QWIDGETSIZE_MAX)
            return column->maximumWidth();
        return natural;
    }

    /// The label broken into lines for `width`: at spaces where the text has
    /// them and between characters in scripts without spaces, only where a line
    /// must break, and never leaving one character alone on the last line.
    QStringList sidebarLines(const QString &text, const QFont &font, qreal width)
    {
        // A hair of slack: advances summed from fallback fonts may round up.
        return material::LineBreaks::balancedLines(
            text, font, std::max<qreal>(1, width) + 0.5, QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    /// Draws lines laid out by sidebarLines, one under the other from `top`.
    void sidebarPaintLines(
        QPainter &painter, const QStringList &lines, qreal left, qreal top, qreal width, qreal lineHeight)
    {
        // TextDontClip lets a line slightly wider than its rect be drawn whole. `top` is a copy,
        // so the caller has to advance its own position.
        for (const QString &line : lines) {
            painter.drawText(
                QRectF(left, top, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line);
            top += lineHeight;
        }
    }
}

SidebarItem::SidebarItem(char32_t icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_ink(new material::Ink(this))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // The width stretches with the column, while the height is fixed to what heightForWidth()
    // gives for that width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SidebarItem::setSelected(bool selected)
{
    // Selection changes colours and weight only. Lines are measured in bold whatever the state, so
    // no new layout is needed.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void SidebarItem::setDense(bool dense)
{
    if (m_dense == dense)
        return;
    m_dense = dense;
    // Density changes the height by denseSaving, so the layout has to ask for the size again
    // before the repaint.
    updateGeometry();
    update();
}

QRectF SidebarItem::paintPiece(QPainter &painter, const QRectF &piece, qreal iconInset) const
{
    QPainterPath shape;
    shape.addRoundedRect(piece, sidebarRadius, sidebarRadius);
    painter.fillPath(shape, background());
    const QColor color = foreground();
    // Painted after the fill and before the icon, so the ink lies over the background and under
    // the glyph.
    m_ink->paint(painter, shape, color);
    const QRectF iconRect(
        piece.left() + iconInset, piece.center().y() - sidebarIconPx / 2.0, sidebarIconPx, sidebarIconPx);
    material::Icons::paint(painter, iconRect, material::Icons::fromCodePoint(m_icon), color);
    return iconRect;
}

SidebarNavRow::SidebarNavRow(char32_t icon, const QString &label, QWidget *parent)
    : SidebarItem(icon, label, parent)
{
}

void SidebarNavRow::setEmphasis(bool emphasis)
{
    if (m_emphasis == emphasis)
        return;
    m_emphasis = emphasis;
    update();
}

// Selection wins over emphasis. background() tests in the same order, which keeps text and
// highlight a matching pair.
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

// 700 is also the weight used for measuring. A heavier face here could overflow lines that were
// broken for 700.
int SidebarNavRow::labelWeight() const
{
    return m_selected || m_emphasis ? 700 : 500;
}

// Leaves out both margins, both paddings, the icon and the gap: a width of 240 gives 240 - 16 - 14
// - 22 - 14 - 14 = 160. The floor of 1 keeps very narrow widths from going to zero or below.
int SidebarNavRow::textWidthFor(int width) const
{
    return std::max(1, width - 2 * sidebarOuterX - 14 - sidebarIconPx - sidebarGap - 14);
}

QSize SidebarNavRow::sizeHint() const
{
    const QFontMetrics metrics(sidebarFont(material::TextStyle::labelLarge, 700));
    // The width for the label on one line: a label 100 wide gives 180. The height below is taken
    // at the column's width instead when the column is bounded.
    const int width = 14 + sidebarIconPx + sidebarGap + metrics.horizontalAdvance(text()) + 14 + 2 * sidebarOuterX;
    return { width, heightForWidth(sidebarHintWidth(this, width)) };
}

QStringList SidebarNavRow::labelLines() const
{
    return sidebarLines(text(), sidebarFont(material::TextStyle::labelLarge, 700), textWidthFor(width()));
}

int SidebarNavRow::heightForWidth(int width) const
{
    // Long labels wrap within the column.
    const QFont font = sidebarFont(material::TextStyle::labelLarge, 700);
    const auto lines = sidebarLines(text(), font, textWidthFor(width)).size();
    // An empty label still counts as one line.
    const int textHeight = static_cast<int>(std::ceil(std::max<qsizetype>(1, lines) * QFontMetricsF(font).height()));
    // With a line height of 20, one line gives max(22, 20) + 22 + 2 = 46, or 38 when dense, and
    // two lines give 64. The icon sets the least height.
    return std::max(sidebarIconPx, textHeight) + (m_dense ? 22 - denseSaving : 22) + 2 * sidebarOuterY;
}

void SidebarNavRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF piece = QRectF(rect()).adjusted(sidebarOuterX, sidebarOuterY, -sidebarOuterX, -sidebarOuterY);
    const QRectF iconRect = paintPiece(painter, piece, 14);
    const QColor color = foreground();
    if (m_emphasis) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(sidebarEmphasisDot));
        // Sits on the icon's top right corner, 5 pixels over it and 2 beyond, so it takes no room
        // from the label.
        painter.drawEllipse(QRectF(iconRect.right() - 5, iconRect.top() - 2, 7, 7));
    }
    // Lines are broken with the bold face, so a row keeps its height whatever its state.
    const QStringList lines = labelLines();
    const qreal lineHeight = QFontMetricsF(sidebarFont(material::TextStyle::labelLarge, 700)).height();
    painter.setFont(sidebarFont(material::TextStyle::labelLarge, labelWeight()));
    painter.setPen(color);
    const qreal textLeft = iconRect.right() + sidebarGap;
    // Comes to the same value as textWidthFor(): at a width of 240 the text runs from 58 to 218,
    // again 160.
    const qreal textWidth = piece.right() - 14 - textLeft;
    sidebarPaintLines(
        painter, lines, textLeft, piece.center().y() - lines.size() * lineHeight / 2, textWidth + 1, lineHeight);
}

SidebarLink::SidebarLink(char32_t icon, const QString &label, QWidget *parent)
    : SidebarItem(icon, label, parent)
{
}

void SidebarLink::setLabel(const QString &label)
{
    // The text decides the width of the highlight as well as the number of lines, so both layout
    // and painting are refreshed.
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
    // The badge is drawn over the icon and takes no space, so the geometry stays as it is.
    m_showBadge = show;
    update();
}

// Destructive comes first, then highlight, then selection. background() puts selection before
// highlight and ignores destructive, so a link that is both selected and highlighted has primary
// text on the selected container colour.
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
    const QFont labelFont = sidebarFont(material::TextStyle::labelLarge, 700);
    const QFont smallFont = material::TypeScale::font(material::TextStyle::labelSmall);
    const QFontMetricsF label(labelFont);
    const QFontMetricsF small(smallFont);
    // Measured in bold, so the highlight keeps its width when selection changes the weight.
    qreal natural = label.horizontalAdvance(text());
    if (m_subtitle)
        natural = std::max(natural, small.horizontalAdvance(*m_subtitle));
    const int chrome = 10 + sidebarIconPx + sidebarGap + 14;
    const int available = std::max(1, width - 2 * sidebarOuterX - chrome);
    // The extra pixel absorbs rounding, so a label that fits is not wrapped; `available` caps long
    // ones, which then wrap.
    const int textWidth = std::min(static_cast<int>(std::ceil(natural)) + 1, available);
    // Long labels wrap within the column.
    const auto labelCount = std::max<qsizetype>(1, sidebarLines(text(), labelFont, textWidth).size());
    const auto subtitleCount = m_subtitle ? sidebarLines(*m_subtitle, smallFont, textWidth).size() : 0;
    const int labelLines = static_cast<int>(std::ceil(labelCount * label.height()));
    const int subtitleLines = static_cast<int>(std::ceil(subtitleCount * small.height()));
    if (labelHeight)
        *labelHeight = labelLines;
    if (subtitleHeight)
        *subtitleHeight = subtitleLines;
    // The saving is split between top and bottom: 6 each instead of 10, which makes 8 in all.
    const int padding = m_dense ? 10 - denseSaving / 2 : 10;
    // With a label line of 20 and a subtitle line of 16 this is 10 + 36 + 10 = 56; the label alone
    // gives 42, as the icon's 22 is then the larger.
    const int height = padding + std::max(sidebarIconPx, labelLines + subtitleLines) + padding;
    return { sidebarOuterX, sidebarOuterY, chrome + textWidth, height };
}

QSize SidebarLink::sizeHint() const
{
    // A width large enough that ordinary labels are not capped, which yields the natural width of
    // the content.
    const QRect natural = contentRectFor(10000);
    const int width = natural.width() + 2 * sidebarOuterX;
    return { width, heightForWidth(sidebarHintWidth(this, width)) };
}

int SidebarLink::heightForWidth(int width) const
{
    return contentRectFor(width).height() + 2 * sidebarOuterY;
}

// Limits presses to the highlighted piece, so the empty part of the column beside a short link
// does not react.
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
    // The same call that sized the widget also gives the text heights, so the block centred below
    // fits the piece.
    const QRectF piece = contentRectFor(width(), &labelHeight, &subtitleHeight);
    const QRectF iconRect = paintPiece(painter, piece, 10);
    const QColor color = foreground();
    if (m_showBadge) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(sidebarRole(&material::ColorScheme::error));
        painter.drawEllipse(QRectF(iconRect.right() - 6, iconRect.top() - 2, 8, 8));
    }

    const qreal textLeft = iconRect.right() + sidebarGap;
    // Gets back the text width from contentRectFor(): a piece 161 wide ends at 169, and 169 - 14 -
    // 54 = 101.
    const qreal textWidth = std::max<qreal>(1, piece.right() - 14 - textLeft);
    const QFont measured = sidebarFont(material::TextStyle::labelLarge, 700);
    const QFont small = material::TypeScale::font(material::TextStyle::labelSmall);
    qreal y = piece.center().y() - (labelHeight + subtitleHeight) / 2.0;
    painter.setFont(sidebarFont(material::TextStyle::labelLarge, labelWeight()));
    painter.setPen(color);
    // Broken and spaced with the bold `measured` font while the painter holds the weight of the
    // current state, so lines do not move when the state changes.
    sidebarPaintLines(painter, sidebarLines(text(), measured, textWidth), textLeft, y, textWidth + 1,
        QFontMetricsF(measured).height());
    if (m_subtitle) {
        y += labelHeight;
        painter.setFont(small);
        // The subtitle keeps this muted colour in every state, even when the label is destructive
        // or highlighted.
        painter.setPen(sidebarRole(&material::ColorScheme::onSurfaceVariant, 0.70));
        sidebarPaintLines(painter, sidebarLines(*m_subtitle, small, textWidth), textLeft, y, textWidth + 1,
            QFontMetricsF(small).height());
    }
}

QStringList SidebarLink::labelLines() const
{
    const QRect content = contentRect();
    // Takes the chrome of contentRectFor() off the piece again to reach the same text width, so
    // the two sums have to match. Only the label's lines are answered, not the subtitle's.
    const int textWidth = content.width() - (10 + sidebarIconPx + sidebarGap + 14);
    return sidebarLines(text(), sidebarFont(material::TextStyle::labelLarge, 700), textWidth);
}
