#include "views/connections/LogListModel.h"

#include <QFontMetrics>
#include <QMouseEvent>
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
    constexpr int logSubtitleGap = 16;
}

LogListModel::LogListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void LogListModel::setItems(QList<Log> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Log &log = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return log.payload;
    case Qt::ToolTipRole:
        // Tool tips would read markup in the payload; escaped, it shows as written.
        return QString(u"<p style=\"white-space:pre-wrap\">"_s + log.payload.toHtmlEscaped() + u"</p>"_s);
    default:
        return {};
    }
}

LogDelegate::LogDelegate(const LogListModel &model, std::function<void(const QString &)> keywordTap, QObject *parent)
    : QStyledItemDelegate(parent)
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
    case LogLevel::info:
        break;
    }
    return theme.color(&material::ColorScheme::onSurface);
}

void LogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model.rowCount())
        return;
    const Log &log = m_model.at(index.row());
    const auto &theme = material::Theme::instance();
    const QRect rect = option.rect;
    painter->save();
    RowPainting::paintRowHighlight(*painter, rect, option.state.testFlag(QStyle::State_MouseOver));
    const int left = rect.left() + RowPainting::horizontalPadding;
    const int width = rect.width() - 2 * RowPainting::horizontalPadding;
    const int top = rect.top() + RowPainting::verticalPadding;

    const QFont payloadFont = font(TextStyle::bodyLarge);
    painter->setFont(payloadFont);
    painter->setPen(levelColor(log.logLevel));
    // One line per row keeps every row the same height, so long logs stay
    // cheap to lay out; the tool tip and the copy action give the whole line.
    QString payload = log.payload;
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
    painter->drawText(QRect(chip.right() + 8, chip.top(), left + width - chip.right() - 8, chip.height()),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, log.dateTime);
    RowPainting::paintDivider(*painter, rect);
    painter->restore();
}

QSize LogDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return { option.rect.width(), rowHeight() };
}

bool LogDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const std::optional<QPoint> clicked = RowPainting::rowClickPoint(event, index, m_model.rowCount());
    if (!clicked)
        return false;
    const QString levelName = enumName(m_model.at(index.row()).logLevel);
    if (chipRect(option.rect, levelName).contains(*clicked) && m_keywordTap)
        m_keywordTap(levelName);
    // The rest of the row takes the tap and does nothing.
    return true;
}
