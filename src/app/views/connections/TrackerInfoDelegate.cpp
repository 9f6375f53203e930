/*
 * Lays out, paints and hit-tests a connection row made of a description line, a source line and a
 * chip row. chipRowRect is the base of the geometry: trailingRect and chipRects derive from it,
 * and paintRow and rowClicked both ask these methods, so the areas that react to a click are the
 * ones that were drawn. rowHeight adds up the same pieces as chipRowRect and has to stay in step
 * with it. The row number arrives already checked by RowDelegate.
 */
#include "views/connections/TrackerInfoDelegate.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/connections/RowPainting.h"
#include "views/connections/TrackerInfoListModel.h"
#include "views/connections/TrackerInfoTexts.h"

using material::TextStyle;
using material::TypeScale::font;
using material::TypeScale::lineHeight;

namespace
{
    constexpr int trackerTitleGap = 6;
    constexpr int trackerChipRowGap = 8;
    constexpr int trackerTrailingSize = 24;

    int trackerChipBoxHeight()
    {
        return lineHeight(TextStyle::bodySmall) + 20;
    }

    // The lookup may yield nothing; the block icon then stands in, so the button has a glyph
    // either way.
    material::Icon trackerCloseIcon()
    {
        return material::Icons::fromLegacyCodePoint(0xE0E1).value_or(material::Icon::block);
    }
}

TrackerInfoDelegate::TrackerInfoDelegate(
    const TrackerInfoListModel &model, Clock &clock, Callbacks callbacks, QObject *parent)
    : RowDelegate(model, &TrackerInfoDelegate::rowHeight, parent)
    , m_model(model)
    , m_clock(clock)
    , m_callbacks(std::move(callbacks))
{
}

int TrackerInfoDelegate::rowHeight()
{
    return 2 * RowPainting::verticalPadding + lineHeight(TextStyle::bodyLarge) + trackerTitleGap
        + lineHeight(TextStyle::bodyMedium) + trackerChipRowGap + trackerChipBoxHeight();
}

QRect TrackerInfoDelegate::chipRowRect(const QRect &rowRect) const
{
    // With the chip box and the bottom padding added, this offset comes to rowHeight(); a new line
    // in the row has to enter both sums.
    const int top = rowRect.top() + RowPainting::verticalPadding + lineHeight(TextStyle::bodyLarge) + trackerTitleGap
        + lineHeight(TextStyle::bodyMedium) + trackerChipRowGap;
    return { rowRect.left() + RowPainting::horizontalPadding, top, rowRect.width() - 2 * RowPainting::horizontalPadding,
        trackerChipBoxHeight() };
}

QRect TrackerInfoDelegate::trailingRect(const QRect &rowRect) const
{
    // Without a trailingTap callback there is no button. Painting, chip layout and the click test
    // all recognise that by the null rectangle.
    if (!m_callbacks.trailingTap)
        return {};
    const QRect row = chipRowRect(rowRect);
    // QRect::right() is the last column inside, hence the + 1: in a row 400 wide from x 0 the chip
    // row spans 16 to 383, and the button starts at 384 - 24 = 360.
    return { row.right() + 1 - trackerTrailingSize, row.center().y() - trackerTrailingSize / 2, trackerTrailingSize,
        trackerTrailingSize };
}

QList<QRect> TrackerInfoDelegate::chipRects(const QRect &rowRect, const QStringList &chains) const
{
    const QRect row = chipRowRect(rowRect);
    const QRect trailing = trailingRect(rowRect);
    const int end = trailing.isNull() ? row.right() : trailing.left() - 8;
    const QFontMetrics metrics(font(TextStyle::bodySmall));
    QList<QRect> rects;
    int x = row.left();
    const int top = row.center().y() - RowPainting::chipHeight / 2;
    for (const QString &chain : chains) {
        // x advances by the full width even when a chip is cut, so the chips after it start beyond
        // the end and get width 0. With end 352 and x 328, a chip 80 wide is cut to 24 and the
        // next one starts at 414. Such chips stay in the list because callers match rects and
        // chains by index.
        const int width = RowPainting::chipWidth(metrics, chain);
        // The chips that do not fit are cut off at the end of the row.
        rects.append(QRect(x, top, std::max(0, std::min(width, end - x)), RowPainting::chipHeight));
        x += width + RowPainting::chipGap;
    }
    return rects;
}

void TrackerInfoDelegate::paintRow(QPainter *painter, const QRect &rect, int row) const
{
    const TrackerInfo &info = m_model.at(row);
    const auto &theme = material::Theme::instance();
    const int left = rect.left() + RowPainting::horizontalPadding;
    const int width = rect.width() - 2 * RowPainting::horizontalPadding;
    int top = rect.top() + RowPainting::verticalPadding;

    const QFont descFont = font(TextStyle::bodyLarge);
    painter->setFont(descFont);
    painter->setPen(theme.color(&material::ColorScheme::onSurface));
    const int descHeight = lineHeight(TextStyle::bodyLarge);
    painter->drawText(QRect(left, top, width, descHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(descFont).elidedText(info.desc(), Qt::ElideRight, width));
    top += descHeight + trackerTitleGap;

    const QFont sourceFont = font(TextStyle::bodyMedium);
    painter->setFont(sourceFont);
    painter->setPen(theme.color(&material::ColorScheme::onSurfaceVariant));
    const int sourceHeight = lineHeight(TextStyle::bodyMedium);
    painter->drawText(QRect(left, top, width, sourceHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(sourceFont).elidedText(TrackerInfoTexts::sourceText(info, m_clock), Qt::ElideRight, width));

    const QStringList &chains = *info.chains;
    const QList<QRect> chips = chipRects(rect, chains);
    const QFont chipFont = font(TextStyle::bodySmall);
    const QColor chipColor = theme.color(&material::ColorScheme::onSurfaceVariant);
    // The clip keeps what a cut chip draws inside the chip row. It is switched off before the
    // button is painted, and the base class restores the painter afterwards.
    painter->setClipRect(chipRowRect(rect));
    for (qsizetype i = 0; i < chips.size(); ++i) {
        if (chips.at(i).width() > 0)
            RowPainting::paintChip(*painter, chips.at(i), chains.at(i), chipFont, chipColor, false);
    }
    painter->setClipping(false);
    const QRect trailing = trailingRect(rect);
    if (!trailing.isNull())
        material::Icons::paint(
            *painter, trailing, trackerCloseIcon(), theme.color(&material::ColorScheme::onSurfaceVariant));
}

void TrackerInfoDelegate::rowClicked(int row, const QRect &rowRect, QPoint point)
{
    const TrackerInfo &info = m_model.at(row);
    // Copies: a callback may replace the model's rows.
    const QString id = info.id;
    const QStringList chains = *info.chains;
    const QRect trailing = trailingRect(rowRect);
    // The button reacts 4 pixels beyond its edges, 32 by 32 in all. Chips end 8 pixels before it,
    // so the two areas do not meet.
    if (!trailing.isNull() && trailing.adjusted(-4, -4, 4, 4).contains(point)) {
        m_callbacks.trailingTap(id);
        return;
    }
    const QList<QRect> chips = chipRects(rowRect, chains);
    for (qsizetype i = 0; i < chips.size(); ++i) {
        // A chip takes the click even without a keywordTap handler, so it does not fall through to
        // rowTap. A chip cut to width 0 contains no point.
        if (chips.at(i).contains(point)) {
            if (m_callbacks.keywordTap)
                m_callbacks.keywordTap(chains.at(i));
            return;
        }
    }
    if (m_callbacks.rowTap)
        m_callbacks.rowTap(row);
}
