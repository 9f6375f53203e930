/*
 * Lays items out in rows, called runs here, that break when the next item no longer fits.
 * arrange() first sorts the items into runs, then walks the runs to compute positions; it returns
 * the height used and moves items only when `apply` is true. The layout owns the items in m_items
 * until takeAt() hands one out.
 */
#include "widgets/WrapLayout.h"

#include <QWidget>

#include <algorithm>

WrapLayout::WrapLayout(QWidget *parent, int spacing, int runSpacing)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_runSpacing(runSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize WrapLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        const QSize hint = item->sizeHint();
        // The preferred size is a single run: hints 40 and 60 wide with spacing 8 give 108.
        width += hint.width() + (width > 0 ? m_spacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return { width + m.left() + m.right(), height + m.top() + m.bottom() };
}

QSize WrapLayout::minimumSize() const
{
    // Each item can get a run of its own, so the widest one sets the minimum width.
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize WrapLayout::itemSize(QLayoutItem *item, int width)
{
    // An item wider than a whole run shrinks to it as far as it can, and
    // takes the height it needs at that width.
    QSize size = item->sizeHint();
    // In a width of 200, a hint of 300 becomes 200, or 240 if that is the item's minimum.
    size.setWidth(std::max(std::min(size.width(), width), item->minimumSize().width()));
    if (item->hasHeightForWidth())
        size.setHeight(item->heightForWidth(size.width()));
    return size;
}

int WrapLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
    };
    // Runs first, so that a run can be spread and centred as a whole.
    QList<QList<Placed>> runs;
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = itemSize(item, area.width());
        // x already includes the gap after the last item: at width 200 and spacing 8, two items of
        // 90 bring it to 196, so one of 30 starts a new run. An item wider than the area is still
        // placed, as the first of its run.
        if (runs.isEmpty() || (x > 0 && x + hint.width() > area.width())) {
            runs.append(QList<Placed>());
            x = 0;
        }
        runs.last().append(Placed { item, hint });
        x += hint.width() + m_spacing;
    }
    int y = area.y();
    for (const QList<Placed> &run : std::as_const(runs)) {
        int runHeight = 0;
        int used = 0;
        for (const Placed &placed : run) {
            runHeight = std::max(runHeight, placed.size.height());
            used += placed.size.width();
        }
        used += m_spacing * static_cast<int>(run.size() - 1);
        const int gaps = static_cast<int>(run.size()) - 1;
        // Integer division can leave pixels over: three items of 50 with spacing 8 in a width of
        // 201 leave 35, so 17 per gap, and the last item moves from 150 to 151.
        const int extra = m_spread && gaps > 0 ? std::max(0, area.width() - used) / gaps : 0;
        x = 0;
        for (const Placed &placed : run) {
            // The last of a spread run ends flush with the edge.
            if (extra > 0 && &placed == &run.last())
                x = area.width() - placed.size.width();
            if (apply) {
                // QRect::right() is the last pixel inside the area, hence the + 1 before
                // mirroring.
                const int left = rtl ? area.right() + 1 - x - placed.size.width() : area.x() + x;
                const int top = y + (m_centred ? (runHeight - placed.size.height()) / 2 : 0);
                placed.item->setGeometry(QRect(QPoint(left, top), placed.size));
            }
            x += placed.size.width() + m_spacing + extra;
        }
        y += runHeight + m_runSpacing;
    }
    // The loop adds a gap after the last run too, which is not part of the height.
    if (!runs.isEmpty())
        y -= m_runSpacing;
    return y - rect.y() + m.bottom();
}
