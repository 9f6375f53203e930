/*
 * Holds the log rows and paints them. The page hands over a complete list through setItems, and
 * the delegate reads the entry from the model by row number whenever it paints or handles a click,
 * so the model must outlive the delegate. Painting and clicking both take the chip's place from
 * chipRect, which keeps the drawn chip and the area that reacts the same.
 */
#include "views/connections/LogListModel.h"

#include <QFontMetrics>
#include <QPainter>

#include "enum/EnumTraits.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/connections/RowPainting.h"

using material::TextStyle;
using material::TypeScale::font;
using material::TypeScale::lineHeight;
using namespace Qt::StringLiterals;

namespace
{
    // Space between the payload line and the chip; rowHeight and chipRect must both count it.
    constexpr int logSubtitleGap = 16;
}

LogListModel::LogListModel(QObject *parent)
    : RecordListModel(parent)
{
}

void LogListModel::setItems(QList<Log> items)
{
    // A full reset, because a new filter can change any row. Views drop what they knew about the
    // old rows, so m_items may change only between the two calls.
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    const Log *log = record(index);
    if (!log)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return log->payload;
    case Qt::ToolTipRole:
        // Tool tips would read markup in the payload; escaped, it shows as written.
        return QString(u"<p style=\"white-space:pre-wrap\">"_s + log->payload.toHtmlEscaped() + u"</p>"_s);
    default:
        return {};
    }
}

LogDelegate::LogDelegate(const LogListModel &model, std::function<void(const QString &)> keywordTap, QObject *parent)
    : RowDelegate(model, &LogDelegate::rowHeight, parent)
    , m_model(model)
    , m_keywordTap(std::move(keywordTap))
{
}

int LogDelegate::rowHeight()
{
    return 2 * RowPainting::verticalPadding + lineHeight(TextStyle::bodyLarge) + logSubtitleGap
        + RowPainting::chipHeight;
}

QRect LogDelegate::chipRect(const QRect &rowRect, const QString &levelName)
{
    const int top = rowRect.top() + RowPainting::verticalPadding + lineHeight(TextStyle::bodyLarge) + logSubtitleGap;
    // The width is measured in labelLarge, the font paintRow passes to paintChip; a change to one
    // needs the other.
    return { rowRect.left() + RowPainting::horizontalPadding, top,
        RowPainting::chipWidth(QFontMetrics(font(TextStyle::labelLarge)), levelName), RowPainting::chipHeight };
}

QColor LogDelegate::levelColor(LogLevel level)
{
    const auto &theme = material::Theme::instance();
    switch (level) {
    case LogLevel::debug:
        return theme.color(&material::ColorScheme::onSurfaceVariant);
    case LogLevel::warning:
        return theme.color(&material::ColorScheme::tertiary);
    case LogLevel::error:
        return theme.color(&material::ColorScheme::error);
    case LogLevel::silent:
        return theme.color(&material::ColorScheme::outline);
    // Info leaves the switch for the plain text colour below. Without a default branch, compilers
    // can warn about a level that is added later.
    case LogLevel::info:
        break;
    }
    return theme.color(&material::ColorScheme::onSurface);
}

void LogDelegate::paintRow(QPainter *painter, const QRect &rect, int row) const
{
    const Log &log = m_model.at(row);
    const auto &theme = material::Theme::instance();
    const int left = rect.left() + RowPainting::horizontalPadding;
    const int width = rect.width() - 2 * RowPainting::horizontalPadding;
    const int top = rect.top() + RowPainting::verticalPadding;

    const QFont payloadFont = font(TextStyle::bodyLarge);
    painter->setFont(payloadFont);
    painter->setPen(levelColor(log.logLevel));
    // One line per row keeps every row the same height, so long logs stay
    // cheap to lay out; the tool tip and the copy action give the whole line.
    QString payload = log.payload;
    // Changes a copy only, so the model keeps the line breaks for the tool tip.
    payload.replace(u'\n', u' ');
    painter->drawText(QRect(left, top, width, lineHeight(TextStyle::bodyLarge)),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(payloadFont).elidedText(payload, Qt::ElideRight, width));

    const QString levelName = enumName(log.logLevel);
    const QRect chip = chipRect(rect, levelName);
    RowPainting::paintChip(*painter, chip, levelName, font(TextStyle::labelLarge),
        theme.color(&material::ColorScheme::onSurfaceVariant), false);
    painter->setFont(font(TextStyle::bodySmall));
    painter->setPen(theme.color(&material::ColorScheme::onSurface, 0.8));
    // The time gets what is left beside the chip. With left 16, width 368 and the chip's right
    // edge at 75, it starts at 83 and is 16 + 368 - 75 - 8 = 301 wide, ending at 384, the right
    // padding.
    painter->drawText(QRect(chip.right() + 8, chip.top(), left + width - chip.right() - 8, chip.height()),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, log.dateTime);
}

void LogDelegate::rowClicked(int row, const QRect &rowRect, QPoint point)
{
    const QString levelName = enumName(m_model.at(row).logLevel);
    // `point` and `rowRect` must share one coordinate system. Clicks beside the chip do nothing.
    if (chipRect(rowRect, levelName).contains(point) && m_keywordTap)
        m_keywordTap(levelName);
}
