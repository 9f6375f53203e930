/*
 * Paints rule rows from plain state and turns taps and drops on them into callbacks. The model
 * holds the shared rules; itemAt() and statusItemAt() join one rule with the view's selection,
 * switch and validity state, and both the delegate and tapRow() work from the result. partRect()
 * supplies the geometry for painting, hit testing and tooltips, so what is drawn and what reacts
 * stay in step. The view does not select, switch or reorder by itself: it calls out, and new state
 * comes in through its setters.
 */
#include "views/overwrite/RuleListView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "color/ColorScheme.h"
#include "enum/Enums.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int ruleRowPadding = PaintedGroupListView::rowPadding;
    constexpr int ruleCheckWidth = 40;
    constexpr int ruleInfoWidth = 28;
    constexpr int ruleSwitchWidth = 52;
    constexpr int ruleSwitchHeight = 32;
    constexpr int ruleGap = PaintedGroupListView::partGap;

    QColor ruleRgb(QRgb rgb, qreal opacity = 1.0)
    {
        return PaintedGroupListView::schemeColor(rgb, opacity);
    }

    void ruleCheckPaint(QPainter &p, const QRectF &area, bool checked, const material::ColorScheme &scheme)
    {
        const qreal side = 18;
        const QRectF box(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(ruleRgb(scheme.primary));
            p.drawEllipse(box);
            material::Icons::paint(p, box.adjusted(2, 2, -2, -2), material::Icon::check, ruleRgb(scheme.onPrimary));
        } else {
            p.setPen(QPen(ruleRgb(scheme.onSurfaceVariant), 2));
            p.setBrush(Qt::NoBrush);
            // A pen 2 wide straddles its path, so the ellipse is drawn 16 across to give an outer
            // edge of 18, the same as the filled circle.
            p.drawEllipse(box.adjusted(1, 1, -1, -1));
        }
    }

    void ruleSwitchPaint(QPainter &p, const QRectF &area, bool on, const material::ColorScheme &scheme)
    {
        const QRectF track(area.center().x() - ruleSwitchWidth / 2.0, area.center().y() - ruleSwitchHeight / 2.0,
            ruleSwitchWidth, ruleSwitchHeight);
        p.setPen(on ? Qt::NoPen : QPen(ruleRgb(scheme.outline), 2));
        p.setBrush(ruleRgb(on ? scheme.primary : scheme.surfaceContainerHighest));
        p.drawRoundedRect(on ? track : track.adjusted(1, 1, -1, -1), track.height() / 2, track.height() / 2);
        const qreal thumb = on ? 24 : 16;
        // The thumb's centre lies 16, half the track height, from the end it rests at, which makes
        // it concentric with the rounded end. On a track from 0 to 52 it sits at 16 when off and
        // at 36 when on.
        const qreal cx = on ? track.right() - 16 : track.left() + 16;
        p.setPen(Qt::NoPen);
        p.setBrush(ruleRgb(on ? scheme.onPrimary : scheme.outline));
        p.drawEllipse(QPointF(cx, track.center().y()), thumb / 2, thumb / 2);
    }
}

/// Paints the rows of a RuleListView from its state.
class RuleRowDelegate final : public QStyledItemDelegate
{
public:
    explicit RuleRowDelegate(RuleListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    // Depends on neither the index nor the rule, which setUniformItemSizes() requires. Rounding up
    // keeps a fractional text height from being clipped: 56.4 gives 57.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return { option.rect.width(), static_cast<int>(std::ceil(ruleItemHeight())) };
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const int count = m_view->rules()->rowCount();
        // itemAt() and statusItemAt() index the rule list without a check of their own, so a row
        // outside it must stop here.
        if (row < 0 || row >= count)
            return;
        const material::ColorScheme &scheme = material::Theme::instance().scheme();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF frame = RuleListView::frameIn(option.rect);
        const bool dragged = m_view->dragRow() == row;
        // The painter state saved above brings the opacity back for the next row.
        if (dragged)
            p->setOpacity(0.5);
        const ItemPosition position = itemPositionAt(row, count);
        if (m_view->kind() == RuleListView::Kind::item)
            paintItem(*p, m_view->itemAt(row), frame, position, scheme, row);
        else
            paintStatus(*p, m_view->statusItemAt(row), frame, position, scheme, row);
        p->restore();
    }

private:
    // Lays the row out from the right edge inwards: check box, trailing text, info icon. `right`
    // is the edge still free after each part, and the title and subtitle get what remains.
    void paintItem(QPainter &p, const RuleItem &item, const QRectF &frame, ItemPosition position,
        const material::ColorScheme &scheme, int row) const
    {
        const RuleValidity validity = item.checkInvalid(scheme);
        RuleListView::paintRowCard(p, frame, position, item.isSelected, validity.invalid);
        ruleCheckPaint(p, m_view->partRect(row, RuleListView::Part::checkBox), item.isSelected, scheme);

        const QRect trailingEnd = m_view->partRect(row, RuleListView::Part::checkBox);
        qreal right = trailingEnd.left();
        const QString trailing = item.trailingText();
        if (!trailing.isEmpty()) {
            const QFont font = material::TypeScale::monoFont(material::TextStyle::bodyMedium);
            const QFontMetricsF metrics(font);
            // The trailing text takes at most a third of the row, so in a frame 300 wide it is cut
            // at 100. partRect() repeats this limit to place the info button, so the two must
            // change together.
            const qreal width = std::min(metrics.horizontalAdvance(trailing), frame.width() / 3);
            const QRectF rect(right - width, frame.top(), width, frame.height());
            p.setFont(font);
            p.setPen(validity.color);
            p.drawText(rect, Qt::AlignVCenter | Qt::AlignRight, metrics.elidedText(trailing, Qt::ElideRight, width));
            right = rect.left() - ruleGap;
        }
        if (validity.invalid) {
            const QRect info = m_view->partRect(row, RuleListView::Part::info);
            // The icon is inset by 6 on each side, drawn 16 across in a button of 28, which leaves
            // more room to press than the icon shows.
            material::Icons::paint(p, QRectF(info).adjusted(6, 6, -6, -6), material::Icon::info, ruleRgb(scheme.error));
            right = info.left() - ruleGap;
        }

        RuleListView::RowText text;
        text.title = item.typeText();
        text.titleFont = material::TypeScale::monoFont(material::TextStyle::bodyLarge);
        text.titleHeight = QFontMetricsF(text.titleFont).height();
        text.titleColor = ruleRgb(scheme.onSurface);
        text.subtitle = item.contentText();
        text.subtitleFont = material::TypeScale::monoFont(material::TextStyle::bodyMedium);
        text.subtitleHeight = QFontMetricsF(text.subtitleFont).height();
        text.subtitleColor = ruleRgb(scheme.onSurface, 0.6);
        RuleListView::paintRowText(p, frame, frame.left() + ruleRowPadding, right, text);
    }

    void paintStatus(QPainter &p, const RuleStatusItem &item, const QRectF &frame, ItemPosition position,
        const material::ColorScheme &scheme, int row) const
    {
        RuleListView::paintRowCard(p, frame, position, false, false);
        const QRect toggle = m_view->partRect(row, RuleListView::Part::toggle);
        ruleSwitchPaint(p, toggle, item.status, scheme);
        const qreal left = frame.left() + ruleRowPadding;
        // The lower bound of 0 keeps the width from going negative when the view is too narrow for
        // the switch.
        const QRectF text(
            left, frame.top() + 4, std::max<qreal>(0, toggle.left() - ruleGap - left), frame.height() - 8);
        const QFont font = material::TypeScale::monoFont(material::TextStyle::bodyMedium);
        p.setFont(font);
        p.setPen(ruleRgb(scheme.onSurface));
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWrapAnywhere,
            RuleListView::elidedLines(item.title(), font, text.width(), 2));
    }

    RuleListView *m_view;
};

RuleListModel::RuleListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void RuleListModel::setRules(SharedList<Rule> rules)
{
    // A reset makes attached views discard their persistent indexes and lay out afresh, so it is
    // skipped when isSameAs() matches the list already held.
    if (rules.isSameAs(m_rules))
        return;
    beginResetModel();
    m_rules = std::move(rules);
    endResetModel();
}

int RuleListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows exist only under the invalid root index, and a rule has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rules.size());
}

QVariant RuleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rules.size())
        return {};
    const Rule &rule = m_rules->at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return rule.rawValue();
    if (role == ruleIdRole)
        return QVariant::fromValue(rule.id.value());
    return {};
}

RuleListView::RuleListView(Kind kind, QWidget *parent)
    : PaintedGroupListView(parent)
    , m_kind(kind)
    , m_model(new RuleListModel(this))
{
    setModel(m_model);
    setItemDelegate(new RuleRowDelegate(this));
    // Lets the view measure one row and reuse its size for the rest instead of asking for each
    // rule.
    setUniformItemSizes(true);
}

RuleListView::~RuleListView() = default;

void RuleListView::setRules(SharedList<Rule> rules)
{
    // Comes first because a drag is tied to a row number, which may stand for a different rule
    // once the list is replaced.
    endDrag();
    m_model->setRules(std::move(rules));
}

void RuleListView::setSelectedIds(QSet<RuleId> ids)
{
    if (ids == m_selected)
        return;
    m_selected = std::move(ids);
    // Selection is not part of the model but is read when a row is painted, so a repaint is enough
    // and no data change needs to be signalled.
    viewport()->update();
}

void RuleListView::setDisabledIds(QSet<RuleId> ids)
{
    if (ids == m_disabled)
        return;
    m_disabled = std::move(ids);
    viewport()->update();
}

void RuleListView::setAllowMatchTarget(bool allow)
{
    m_allowMatchTarget = allow;
    viewport()->update();
}

void RuleListView::setCheckInvalid(RuleInvalidCheck check)
{
    // A std::function cannot be compared with another, so each call repaints, unlike the id
    // setters.
    m_checkInvalid = std::move(check);
    viewport()->update();
}

// Builds a fresh item on each call. Its callbacks hold a pointer to this view, so the item must
// not outlive it, but they look up onSelected and onEdit when run, so handlers assigned later
// still count.
RuleItem RuleListView::itemAt(int row) const
{
    RuleItem item;
    item.rule = m_model->rule(row);
    item.isSelected = m_selected.contains(item.rule.id);
    // One selected id anywhere puts every row in selection mode, not just the selected ones.
    item.isEditing = !m_selected.isEmpty();
    item.allowMatchTarget = m_allowMatchTarget;
    item.onCheckInvalid = m_checkInvalid;
    const RuleId id = item.rule.id;
    item.onSelected = [this, id] {
        if (onSelected)
            onSelected(id);
    };
    item.onEdit = [this](const Rule &rule) {
        if (onEdit)
            onEdit(rule);
    };
    return item;
}

RuleStatusItem RuleListView::statusItemAt(int row) const
{
    RuleStatusItem item;
    item.rule = m_model->rule(row);
    // The view stores the rules that are off, so a rule in no set counts as on.
    item.status = !m_disabled.contains(item.rule.id);
    // Holds its own copy of the rule, so the reference passed to the handler stays valid even if
    // the handler replaces the list.
    item.onChanged = [this, rule = item.rule](bool on) {
        if (onStatusChanged)
            onStatusChanged(rule, on);
    };
    return item;
}

QRect RuleListView::partRect(int row, Part part) const
{
    const QRect frame = rowFrame(row);
    switch (part) {
    case Part::none:
        return {};
    case Part::body:
        return frame;
    case Part::checkBox:
        // QRect::right() is the last column inside the frame, not the one after it. For a frame at
        // 0 with a width of 300 it is 299, so the box starts at 255 and ends at 294.
        return { frame.right() - 4 - ruleCheckWidth, frame.top(), ruleCheckWidth, frame.height() };
    case Part::toggle:
        return { frame.right() - ruleRowPadding - ruleSwitchWidth, frame.top(), ruleSwitchWidth, frame.height() };
    // Exists only on item rows that are invalid; otherwise the result is an empty rectangle, which
    // callers use as the sign that there is no button. Each request evaluates the validity check
    // again.
    case Part::info: {
        if (m_kind != Kind::item || row < 0 || row >= m_model->rowCount())
            return {};
        const RuleItem item = itemAt(row);
        const material::ColorScheme &scheme = material::Theme::instance().scheme();
        if (!item.checkInvalid(scheme).invalid)
            return {};
        int right = frame.right() - 4 - ruleCheckWidth;
        const QString trailing = item.trailingText();
        if (!trailing.isEmpty()) {
            const QFontMetricsF metrics(material::TypeScale::monoFont(material::TextStyle::bodyMedium));
            // Moves past the trailing text as painted, with its width rounded up: 40.2 takes 41,
            // and in a frame 300 wide a text of 150 takes 100. The gap is added only when there is
            // such a text.
            right -= static_cast<int>(
                         std::ceil(std::min<qreal>(metrics.horizontalAdvance(trailing), frame.width() / 3.0)))
                + ruleGap;
        }
        return { right - ruleInfoWidth, frame.center().y() - ruleInfoWidth / 2, ruleInfoWidth, ruleInfoWidth };
    }
    }
    return {};
}

// The smaller parts are tested before the body, which covers the whole row. An empty info
// rectangle contains no point, so on a valid row that test simply falls through.
RuleListView::Part RuleListView::partAt(const QPoint &point, int row) const
{
    if (row < 0 || row >= m_model->rowCount() || !partRect(row, Part::body).contains(point))
        return Part::none;
    if (m_kind == Kind::status)
        return partRect(row, Part::toggle).contains(point) ? Part::toggle : Part::body;
    if (partRect(row, Part::checkBox).contains(point))
        return Part::checkBox;
    if (partRect(row, Part::info).contains(point))
        return Part::info;
    return Part::body;
}

void RuleListView::dropRow(int from, int gap)
{
    const int count = m_model->rowCount();
    // Gaps run from 0 to count, one more than the rows. The gaps on either side of the row both
    // leave it in place: for row 1 these are 1 and 2. Moving row 1 to gap 4 reports (1, 4), and
    // with the row taken out first it ends up at index 3.
    if (from < 0 || from >= count || gap < 0 || gap > count || gap == from || gap == from + 1)
        return;
    if (onMoved)
        onMoved(from, gap);
}

// Breaks between characters, not words. Where ten characters fit, a text of 25 in two lines puts
// ten on the first and cuts the remaining 15 with an ellipsis. Text that already fits comes back
// unchanged.
QString RuleListView::elidedLines(const QString &text, const QFont &font, qreal width, int lines)
{
    const QFontMetricsF metrics(font);
    QString rest = text;
    QStringList shown;
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        if (line == lines - 1 || metrics.horizontalAdvance(rest) <= width) {
            shown.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Starts at one so that a width too small for any character still uses up some text on
        // each pass.
        int fits = 1;
        while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= width)
            ++fits;
        shown.append(rest.left(fits));
        rest = rest.mid(fits);
    }
    return shown.join(u'\n');
}

bool RuleListView::holdStartsDrag(int, const QPoint &) const
{
    // Neither the row nor the point matters: a hold on any part of a row may start a drag.
    return m_reorderable;
}

void RuleListView::tapRow(int row, const QPoint &point, std::optional<int> pressedRow)
{
    // A tap counts only when press and release hit the same row; with no recorded press nothing
    // happens.
    if (!pressedRow || row != *pressedRow)
        return;
    const Part part = partAt(point, row);
    if (part == Part::none)
        return;
    if (m_kind == Kind::status) {
        // On a status row the whole body acts like the switch, so the part makes no difference
        // beyond being inside the row.
        statusItemAt(row).tap();
        return;
    }
    const RuleItem item = itemAt(row);
    if (part == Part::checkBox) {
        // Called without a check because itemAt() fills it in each time. The check box selects
        // even outside selection mode, which is how a first row gets selected; a tap on the body
        // would edit instead.
        item.onSelected();
    } else if (part == Part::info) {
        if (onInfo)
            onInfo(item.infoMessage());
    } else {
        item.tap();
    }
}

void RuleListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second quick tap is a tap of its own (selection toggles twice).
    mousePressEvent(event);
}

// Answers tooltip requests itself, showing the full text only for a row whose text is found to be
// cut; other events go on to QListView.
bool RuleListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            return true;
        }
        const int row = index.row();
        const QRect frame = partRect(row, Part::body);
        QString full;
        bool cut = false;
        if (m_kind == Kind::status) {
            const QFont font = material::TypeScale::monoFont(material::TextStyle::bodyMedium);
            full = m_model->rule(row).rawValue();
            // The same text width as paintStatus() uses; if they differed, the tip could appear
            // for text that is fully shown, or stay away when it is cut.
            const qreal width = partRect(row, Part::toggle).left() - ruleGap - frame.left() - ruleRowPadding;
            // Lines that were merely broken give the original back once the breaks are removed,
            // while an ellipsis makes them differ.
            cut = elidedLines(full, font, width, 2).remove(u'\n') != full;
        } else {
            const RuleItem item = itemAt(row);
            const QFont font = material::TypeScale::monoFont(material::TextStyle::bodyMedium);
            full = item.contentText();
            const QRect info = partRect(row, Part::info);
            // An invalid row has its info button in the way, so the text ends there instead of at
            // the check box.
            const int right = info.isValid() ? info.left() : partRect(row, Part::checkBox).left();
            cut = QFontMetricsF(font).horizontalAdvance(full) > right - frame.left() - ruleRowPadding - ruleGap;
        }
        if (cut)
            QToolTip::showText(help->globalPos(), full, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}
