/*
 * Paints a list of names in which gaps, section headers and name rows are all rows of one model,
 * and turns taps, drops and tooltips on it into calls for its owner. The delegate draws each name
 * row with the rectangles from partRect, and partAt tests points against the same rectangles, so a
 * part is hit where it is drawn. Taps and drops leave through onButton, onInfo and onMoved and
 * change no entry here. The owner answers by handing in a full new list through setEntries.
 */
#include "views/profiles/overwrite/custom/GroupNameListView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "color/ColorScheme.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int namePadding = PaintedGroupListView::rowPadding;
    constexpr int nameButtonSize = 36;
    constexpr int nameInfoSize = 28;
    constexpr int nameHandleSize = 40;
    constexpr int nameGap = PaintedGroupListView::partGap;

    QColor nameRgb(QRgb rgb, qreal opacity = 1.0)
    {
        return PaintedGroupListView::schemeColor(rgb, opacity);
    }

    int nameHeaderHeight()
    {
        return material::TypeScale::lineHeight(material::TextStyle::titleMedium) + 20;
    }
}

// Both text lines are reserved even for a row without a subtitle, so name rows share one height.
// With line heights of 24 and 20 it comes to 24 + 20 + 24 = 68.
int groupNameRowHeight()
{
    return material::TypeScale::lineHeight(material::TextStyle::bodyLarge)
        + material::TypeScale::lineHeight(material::TextStyle::bodyMedium) + 24;
}

NameListModel::NameListModel(QObject *parent)
    : RecordListModel(parent)
{
}

void NameListModel::setEntries(QList<NameListEntry> entries)
{
    // An equal list returns before the reset, because a reset makes the view drop its current item
    // and selection and lay out again. The comparison covers all fields, so a change of position
    // or invalid alone still gets through.
    if (entries == m_items)
        return;
    beginResetModel();
    m_items = std::move(entries);
    endResetModel();
}

// Only the name is offered as a role. The delegate reads kind, subtitle, position and invalid
// straight from the entries, so a new field needs no role here.
QVariant NameListModel::data(const QModelIndex &index, int role) const
{
    const NameListEntry *entry = record(index);
    if (!entry || role != Qt::DisplayRole)
        return {};
    return entry->name;
}

class GroupNameRowDelegate final : public QStyledItemDelegate
{
public:
    explicit GroupNameRowDelegate(GroupNameListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    // The height depends on the kind alone: a gap brings its own, headers and name rows use the
    // shared functions. The text has no influence, so a long name cannot make its row taller.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const NameListEntry &entry = m_view->entries().at(index.row());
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
        const NameListEntry &entry = m_view->entries().at(row);
        const material::ColorScheme &scheme = material::Theme::instance().scheme();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF frame = GroupNameListView::frameIn(option.rect);
        // A gap matches neither branch and stays unpainted; it only takes up height.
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
        // Fades the row being dragged. The opacity holds for everything painted after it in this
        // row and is undone by the restore in paint.
        if (m_view->dragRow() == row)
            p.setOpacity(0.5);
        GroupNameListView::paintRowCard(p, frame, entry.position, entry.invalid, entry.invalid);
        const QRect button = m_view->partRect(row, GroupNameListView::Part::button);
        p.setPen(Qt::NoPen);
        p.setBrush(nameRgb(scheme.secondaryContainer));
        p.drawEllipse(QRectF(button).adjusted(2, 2, -2, -2));
        const bool members = m_view->mode() == GroupNameListView::Mode::members;
        material::Icons::paint(p, QRectF(button).adjusted(9, 9, -9, -9),
            members ? material::Icon::remove : material::Icon::add, nameRgb(scheme.onSecondaryContainer));

        // The text starts with the full padded width and is then narrowed by whatever parts the
        // mode puts at each end: button and handle for members, the button alone for candidates.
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
        // The info icon lies inward of the handle or the add button, so its left edge replaces the
        // right limit set above in both modes. This has to come after the mode branch.
        if (entry.invalid) {
            const QRect info = m_view->partRect(row, GroupNameListView::Part::info);
            material::Icons::paint(p, QRectF(info).adjusted(4, 4, -4, -4), material::Icon::info, nameRgb(scheme.error));
            right = info.left() - nameGap;
        }
        GroupNameListView::RowText text;
        text.title = entry.name;
        text.titleFont = material::TypeScale::font(material::TextStyle::bodyLarge);
        text.titleHeight = material::TypeScale::lineHeight(material::TextStyle::bodyLarge);
        text.titleColor = nameRgb(scheme.onSurface);
        text.subtitle = entry.subtitle;
        text.subtitleFont = material::TypeScale::font(material::TextStyle::bodyMedium);
        // Zero tells the text painter that there is no second line, although the row height still
        // includes one.
        text.subtitleHeight = entry.subtitle.isEmpty()
            ? 0
            : static_cast<qreal>(material::TypeScale::lineHeight(material::TextStyle::bodyMedium));
        text.subtitleColor = nameRgb(scheme.onSurfaceVariant);
        GroupNameListView::paintRowText(p, frame, left, right, text);
    }

    GroupNameListView *m_view;
};

GroupNameListView::GroupNameListView(Mode mode, QWidget *parent)
    : PaintedGroupListView(parent)
    , m_mode(mode)
    , m_model(new NameListModel(this))
{
    setObjectName(mode == Mode::members ? u"groupMemberList"_s : u"groupCandidateList"_s);
    setModel(m_model);
    setItemDelegate(new GroupNameRowDelegate(this));
    setMoveCancelsHold(false);
}

void GroupNameListView::setEntries(QList<NameListEntry> entries)
{
    m_model->setEntries(std::move(entries));
}

// Headers are skipped even when their title equals the name. With an empty section the first row
// of that name wins, so a name listed in two sections needs its section given to reach the second.
int GroupNameListView::rowOf(const QString &name, const QString &section) const
{
    const QList<NameListEntry> &all = m_model->entries();
    for (int row = 0; row < all.size(); ++row)
        if (all.at(row).kind == NameListEntry::Kind::row && all.at(row).name == name
            && (section.isEmpty() || all.at(row).section == section))
            return row;
    return -1;
}

// Gives an empty rectangle for a row out of range, for one the view has no valid rectangle for,
// and for the handle of a candidate row. It does not look at the entry's kind or invalid flag;
// partAt and the delegate check those first.
QRect GroupNameListView::partRect(int row, Part part) const
{
    if (row < 0 || row >= m_model->rowCount() || !visualRect(m_model->index(row)).isValid())
        return {};
    const QRect frame = rowFrame(row);
    const int middle = frame.center().y();
    const bool members = m_mode == Mode::members;
    // The edge from which the trailing parts are laid out inwards. For a member row with
    // frame.right() at 400 it is 396, so the 40 wide handle starts at 356 and the info icon ends
    // nameGap before that.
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

// The small parts are tested before the body, because the body is the whole frame and would
// swallow them. The info area counts only on invalid rows, since partRect returns a rectangle for
// it on valid ones too.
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

// Converts a model row into an index among the name rows by counting those before it. It also
// accepts the position one past the last row, which gives the number of names.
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
    // The gaps directly before and after the dragged row both leave it where it is, so neither is
    // reported.
    if (from < 0 || gap < 0 || gap == from || gap == from + 1)
        return;
    // The target index still counts the dragged row. In the entries gap, A, B, C, dropping A
    // behind C means from 1 and gap 4, and reports 0 and 3; a receiver that takes A out first has
    // to insert at 2.
    if (onMoved)
        onMoved(nameIndex(from), nameIndex(gap));
}

bool GroupNameListView::holdStartsDrag(int row, const QPoint &point) const
{
    return m_mode == Mode::members && partAt(point, row) == Part::handle;
}

void GroupNameListView::tapRow(int row, const QPoint &point, std::optional<int>)
{
    // A copy, not a reference: the callback may lead to setEntries, which replaces the list while
    // the entry is still in use.
    const NameListEntry entry = m_model->entries().at(row);
    switch (partAt(point, row)) {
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
    // Tooltip events end here in either case. Over a name row the name is shown; over a gap, a
    // header or empty space a tooltip still open is hidden.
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
