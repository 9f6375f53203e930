#include "views/profiles/overwrite/custom/GroupNameListView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "color/ColorScheme.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/CommonCard.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int namePadding = 16;
    constexpr int nameButtonSize = 36;
    constexpr int nameInfoSize = 28;
    constexpr int nameHandleSize = 40;
    constexpr int nameGap = 8;

    QColor nameRgb(QRgb rgb, qreal opacity = 1.0)
    {
        QColor color = QColor::fromRgba(rgb);
        color.setAlphaF(color.alphaF() * opacity);
        return color;
    }

    QPainterPath nameRowPath(const QRectF &r, ItemPosition position)
    {
        const bool start = position == ItemPosition::start || position == ItemPosition::startAndEnd;
        const bool end = position == ItemPosition::end || position == ItemPosition::startAndEnd;
        const qreal top = start ? DecorationListItem::groupRadius : 4;
        const qreal bottom = end ? DecorationListItem::groupRadius : 4;
        QPainterPath path;
        path.moveTo(r.left() + top, r.top());
        path.lineTo(r.right() - top, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + top);
        path.lineTo(r.right(), r.bottom() - bottom);
        path.quadTo(r.right(), r.bottom(), r.right() - bottom, r.bottom());
        path.lineTo(r.left() + bottom, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bottom);
        path.lineTo(r.left(), r.top() + top);
        path.quadTo(r.left(), r.top(), r.left() + top, r.top());
        return path;
    }

    int nameHeaderHeight()
    {
        return material::TypeScale::lineHeight(material::TextStyle::titleMedium) + 20;
    }
}

int groupNameRowHeight()
{
    return material::TypeScale::lineHeight(material::TextStyle::bodyLarge)
        + material::TypeScale::lineHeight(material::TextStyle::bodyMedium) + 24;
}

NameListModel::NameListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void NameListModel::setEntries(QList<NameListEntry> entries)
{
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int NameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant NameListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_entries.at(index.row()).name;
    return {};
}

class GroupNameRowDelegate final : public QStyledItemDelegate
{
public:
    explicit GroupNameRowDelegate(GroupNameListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const NameListEntry &entry = m_view->m_model->entries().at(index.row());
        switch (entry.kind) {
        case NameListEntry::Kind::gap:
            return { option.rect.width(), entry.height };
        case NameListEntry::Kind::header:
            return { option.rect.width(), nameHeaderHeight() };
        case NameListEntry::Kind::row:
            break;
        }
        return { option.rect.width(), groupNameRowHeight() };
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const NameListEntry &entry = m_view->m_model->entries().at(row);
        const material::ColorScheme &scheme = material::Theme::instance().scheme();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF frame
            = QRectF(option.rect).adjusted(GroupNameListView::sideMargin, 0, -GroupNameListView::sideMargin, 0);
        if (entry.kind == NameListEntry::Kind::header) {
            p->setFont(material::TypeScale::font(material::TextStyle::titleMedium));
            p->setPen(nameRgb(scheme.primary));
            p->drawText(frame.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, entry.name);
        } else if (entry.kind == NameListEntry::Kind::row) {
            paintRow(*p, entry, frame, row, scheme);
        }
        p->restore();
    }

private:
    void paintRow(QPainter &p, const NameListEntry &entry, const QRectF &frame, int row,
        const material::ColorScheme &scheme) const
    {
        if (m_view->m_dragRow == row)
            p.setOpacity(0.5);
        const QPainterPath path = nameRowPath(frame, entry.position);
        p.fillPath(path, CommonCard::backgroundColor(CommonCardType::filled, entry.invalid));
        if (entry.invalid) {
            p.setPen(QPen(nameRgb(scheme.error), 1));
            p.drawPath(path);
        } else if (entry.position == ItemPosition::start || entry.position == ItemPosition::middle) {
            p.setPen(QPen(nameRgb(scheme.outlineVariant, 0.6), 1));
            p.drawLine(QPointF(frame.left() + namePadding, frame.bottom() - 0.5),
                QPointF(frame.right() - namePadding, frame.bottom() - 0.5));
        }
        const QRect button = m_view->partRect(row, GroupNameListView::Part::button);
        p.setPen(Qt::NoPen);
        p.setBrush(nameRgb(scheme.secondaryContainer));
        p.drawEllipse(QRectF(button).adjusted(2, 2, -2, -2));
        const bool members = m_view->m_mode == GroupNameListView::Mode::members;
        material::Icons::paint(p, QRectF(button).adjusted(9, 9, -9, -9),
            members ? material::Icon::remove : material::Icon::add, nameRgb(scheme.onSecondaryContainer));

        qreal left = frame.left() + namePadding;
        qreal right = frame.right() - namePadding;
        if (members) {
            left = button.right() + nameGap;
            const QRect handle = m_view->partRect(row, GroupNameListView::Part::handle);
            material::Icons::paint(p, QRectF(handle).adjusted(10, 10, -10, -10), material::Icon::dragHandle,
                nameRgb(scheme.onSurfaceVariant));
            right = handle.left() - nameGap;
        } else {
            right = button.left() - nameGap;
        }
        if (entry.invalid) {
            const QRect info = m_view->partRect(row, GroupNameListView::Part::info);
            material::Icons::paint(p, QRectF(info).adjusted(4, 4, -4, -4), material::Icon::info, nameRgb(scheme.error));
            right = info.left() - nameGap;
        }
        const qreal width = std::max<qreal>(0, right - left);
        const QFont titleFont = material::TypeScale::font(material::TextStyle::bodyLarge);
        const QFont subtitleFont = material::TypeScale::font(material::TextStyle::bodyMedium);
        const qreal titleHeight = material::TypeScale::lineHeight(material::TextStyle::bodyLarge);
        const qreal subtitleHeight = entry.subtitle.isEmpty()
            ? 0
            : static_cast<qreal>(material::TypeScale::lineHeight(material::TextStyle::bodyMedium));
        const qreal top = frame.top() + (frame.height() - titleHeight - subtitleHeight) / 2;
        p.setOpacity(m_view->m_dragRow == row ? 0.5 : 1.0);
        p.setFont(titleFont);
        p.setPen(nameRgb(scheme.onSurface));
        p.drawText(QRectF(left, top, width, titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetricsF(titleFont).elidedText(entry.name, Qt::ElideRight, width));
        if (!entry.subtitle.isEmpty()) {
            p.setFont(subtitleFont);
            p.setPen(nameRgb(scheme.onSurfaceVariant));
            p.drawText(QRectF(left, top + titleHeight, width, subtitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetricsF(subtitleFont).elidedText(entry.subtitle, Qt::ElideRight, width));
        }
    }

    GroupNameListView *m_view;
};

GroupNameListView::GroupNameListView(Mode mode, QWidget *parent)
    : QListView(parent)
    , m_mode(mode)
    , m_model(new NameListModel(this))
    , m_holdTimer(new QTimer(this))
{
    setObjectName(mode == Mode::members ? u"groupMemberList"_s : u"groupCandidateList"_s);
    setModel(m_model);
    setItemDelegate(new GroupNameRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(holdToDragMs);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        if (m_pressedRow) {
            m_dragRow = m_pressedRow;
            m_dropGap = *m_pressedRow;
            viewport()->update();
        }
    });
}

void GroupNameListView::setEntries(QList<NameListEntry> entries)
{
    m_model->setEntries(std::move(entries));
}

int GroupNameListView::rowOf(const QString &name, const QString &section) const
{
    const QList<NameListEntry> &all = m_model->entries();
    for (int row = 0; row < all.size(); ++row)
        if (all.at(row).kind == NameListEntry::Kind::row && all.at(row).name == name
            && (section.isEmpty() || all.at(row).section == section))
            return row;
    return -1;
}

QRect GroupNameListView::partRect(int row, Part part) const
{
    const QRect rect = visualRect(m_model->index(row));
    if (!rect.isValid() || row < 0 || row >= m_model->rowCount())
        return {};
    const QRect frame = rect.adjusted(sideMargin, 0, -sideMargin, 0);
    const int middle = frame.center().y();
    const bool members = m_mode == Mode::members;
    const int right = frame.right() - (members ? 4 : namePadding - 6);
    switch (part) {
    case Part::button:
        return members ? QRect(frame.left() + 8, middle - nameButtonSize / 2, nameButtonSize, nameButtonSize)
                       : QRect(right - nameButtonSize, middle - nameButtonSize / 2, nameButtonSize, nameButtonSize);
    case Part::handle:
        return members ? QRect(right - nameHandleSize, middle - nameHandleSize / 2, nameHandleSize, nameHandleSize)
                       : QRect();
    case Part::info: {
        const int end = members ? right - nameHandleSize : right - nameButtonSize;
        return QRect(end - nameGap - nameInfoSize, middle - nameInfoSize / 2, nameInfoSize, nameInfoSize);
    }
    case Part::body:
        return frame;
    case Part::none:
        break;
    }
    return {};
}

GroupNameListView::Part GroupNameListView::partAt(const QPoint &point, int row) const
{
    if (row < 0 || row >= m_model->rowCount() || m_model->entries().at(row).kind != NameListEntry::Kind::row)
        return Part::none;
    if (partRect(row, Part::button).contains(point))
        return Part::button;
    if (m_model->entries().at(row).invalid && partRect(row, Part::info).contains(point))
        return Part::info;
    if (m_mode == Mode::members && partRect(row, Part::handle).contains(point))
        return Part::handle;
    return partRect(row, Part::body).contains(point) ? Part::body : Part::none;
}

int GroupNameListView::nameIndex(int row) const
{
    int index = 0;
    const QList<NameListEntry> &all = m_model->entries();
    for (int i = 0; i < row && i < all.size(); ++i)
        index += all.at(i).kind == NameListEntry::Kind::row ? 1 : 0;
    return index;
}

void GroupNameListView::dropRow(int from, int gap)
{
    if (from < 0 || gap < 0 || gap == from || gap == from + 1)
        return;
    if (onMoved)
        onMoved(nameIndex(from), nameIndex(gap));
}

int GroupNameListView::gapAt(int y) const
{
    const int count = m_model->rowCount();
    for (int row = 0; row < count; ++row) {
        const QRect rect = visualRect(m_model->index(row));
        if (y < rect.center().y())
            return row;
    }
    return count;
}

void GroupNameListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    m_pressedRow.reset();
    if (index.isValid() && m_mode == Mode::members && partAt(point, index.row()) == Part::handle) {
        m_pressedRow = index.row();
        m_holdTimer->start();
    }
    event->accept();
}

void GroupNameListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragRow) {
        m_dropGap = gapAt(event->position().toPoint().y());
        viewport()->update();
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void GroupNameListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    m_holdTimer->stop();
    if (m_dragRow) {
        const int from = *m_dragRow;
        const int gap = m_dropGap;
        m_dragRow.reset();
        m_pressedRow.reset();
        m_dropGap = -1;
        viewport()->update();
        dropRow(from, gap);
        return;
    }
    m_pressedRow.reset();
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    const NameListEntry entry = m_model->entries().at(index.row());
    switch (partAt(point, index.row())) {
    case Part::button:
        if (onButton)
            onButton(entry);
        break;
    case Part::info:
        if (onInfo)
            onInfo(entry);
        break;
    default:
        break;
    }
}

bool GroupNameListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && m_model->entries().at(index.row()).kind == NameListEntry::Kind::row) {
            QToolTip::showText(help->globalPos(), m_model->entries().at(index.row()).name, viewport());
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

void GroupNameListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (!m_dragRow || m_dropGap < 0)
        return;
    QPainter p(viewport());
    p.setPen(QPen(nameRgb(material::Theme::instance().scheme().primary), 2));
    const int count = m_model->rowCount();
    const int y = m_dropGap < count ? visualRect(m_model->index(m_dropGap)).top()
                                    : visualRect(m_model->index(count - 1)).bottom();
    p.drawLine(sideMargin, y, viewport()->width() - sideMargin, y);
}
