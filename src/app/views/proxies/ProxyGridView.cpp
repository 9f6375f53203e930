/*
 * Shows one group's proxies as painted cards in a scrolling grid. setGroup stores the group and
 * layout; from these and the scroll bar's value cardRect derives a card's place, and painting and
 * hit testing both use it, so they agree on where a card is. A left release goes through cardAt
 * and the painter's hitTest to pressCard, which starts a latency test or a selection. The scroll
 * range depends on the group, the viewport and the line heights, so a change of one of them
 * recomputes it.
 */
#include "views/proxies/ProxyGridView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "views/proxies/FrameCoalescer.h"
#include "views/proxies/ProxyCardActions.h"

ProxyGridView::ProxyGridView(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent)
    : ProxyCardsArea(services, names, parent)
{
    setObjectName(QStringLiteral("proxyGridView"));
}

ProxyGridView::~ProxyGridView() = default;

void ProxyGridView::setGroup(const Group &group, int columns, ProxyCardType cardType)
{
    m_group = group;
    // The geometry divides by the column count, so it must stay at least 1.
    m_columns = std::max(columns, 1);
    m_cardType = cardType;
    updateScrollRange();
    viewport()->update();
}

double ProxyGridView::itemHeight() const
{
    return proxyItemHeight(m_cardType, m_painter.lineHeights());
}

double ProxyGridView::cardWidth() const
{
    const double available = viewport()->width() - 2 * paddingSide - (m_columns - 1) * proxiesGap;
    return std::max(0.0, available / m_columns);
}

double ProxyGridView::contentHeight() const
{
    // Rounds up to whole rows: 7 proxies in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = static_cast<int>((m_group.all.size() + m_columns - 1) / m_columns);
    if (rows == 0)
        return paddingTop + paddingBottom;
    return paddingTop + rows * itemHeight() + (rows - 1) * proxiesGap + paddingBottom;
}

void ProxyGridView::updateScrollRange()
{
    const int maximum = std::max(0, static_cast<int>(std::ceil(contentHeight())) - viewport()->height());
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setPageStep(viewport()->height());
}

QRectF ProxyGridView::cardRect(int index) const
{
    const int row = index / m_columns;
    const int column = index % m_columns;
    const double width = cardWidth();
    const double x = paddingSide + column * (width + proxiesGap);
    const double y = paddingTop + row * (itemHeight() + proxiesGap) - verticalScrollBar()->value();
    // Mirrors the finished position, so column 0 lies at the right edge.
    if (layoutDirection() == Qt::RightToLeft)
        return QRectF(viewport()->width() - x - width, y, width, itemHeight());
    return QRectF(x, y, width, itemHeight());
}

int ProxyGridView::cardAt(const QPointF &point) const
{
    // Only the row comes from arithmetic; the columns are tried with cardRect, which keeps
    // mirrored layouts right. A point in a gap, the padding or an unfilled part of the last row
    // gives -1.
    const double step = itemHeight() + proxiesGap;
    const double y = point.y() + verticalScrollBar()->value() - paddingTop;
    if (y < 0 || step <= 0)
        return -1;
    const int row = static_cast<int>(y / step);
    for (int column = 0; column < m_columns; ++column) {
        const int index = row * m_columns + column;
        if (index < m_group.all.size() && cardRect(index).contains(point))
            return index;
    }
    return -1;
}

void ProxyGridView::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter painter(viewport());
    const int count = static_cast<int>(m_group.all.size());
    const double step = itemHeight() + proxiesGap;
    const double top = verticalScrollBar()->value() - paddingTop;
    // At the top of the scroll range, top is -paddingTop, which floors to a negative row; the
    // clamp keeps the index valid. Rows beyond the last proxy end at the count check.
    const int firstRow = std::max(0, static_cast<int>(std::floor(top / step)));
    const int lastRow = static_cast<int>(std::floor((top + viewport()->height()) / step));
    const ProxiesSnapshot snapshot = ProxiesSnapshot::read(*m_services.container);
    const std::optional<QString> selected = snapshot.selectedName(m_group.name);
    const std::optional<QString> stored = snapshot.storedSelection(m_group.name);
    int painted = 0;
    std::chrono::milliseconds stillTesting { 0 };
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const int index = row * m_columns + column;
            if (index >= count)
                break;
            const Proxy &proxy = m_group.all->at(index);
            const ProxyCardState state = proxyCardState(snapshot, m_group, selected, stored, proxy, m_services.engine);
            stillTesting = std::max(stillTesting, state.stillTesting);
            m_painter.paint(painter, cardRect(index), proxy, m_group.type, m_cardType, state);
            ++painted;
        }
    }
    m_lastPainted = painted;
    // The timer waits for the longest remaining time seen. A running one is left alone: the
    // repaint it causes collects the times again and restarts it if needed.
    if (stillTesting.count() > 0 && !m_testingRepaint.isActive())
        m_testingRepaint.start(stillTesting);
}

void ProxyGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ProxyGridView::scrollContentsBy(int, int)
{
    // cardRect reads the scroll bar at paint time, so a repaint is all a scroll needs.
    viewport()->update();
}

void ProxyGridView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The painter holds the fonts and line heights, so it is replaced before the range is
        // recomputed from itemHeight.
        m_painter = ProxyCardPainter(m_names, currentProxyLineHeights());
        updateScrollRange();
    }
}

void ProxyGridView::tapCard(int index)
{
    tapProxyCard(m_services, m_group, m_group.all->at(index));
}

void ProxyGridView::pressCard(int index, bool onDelay)
{
    if (index < 0 || index >= m_group.all.size())
        return;
    const Proxy proxy = m_group.all->at(index);
    // A notice takes no presses, neither for a test nor for a selection.
    if (m_names.entry(proxy.name).banner)
        return;
    if (onDelay) {
        testProxyCard(m_services, this, proxy, m_group.testUrl);
        return;
    }
    tapCard(index);
}

void ProxyGridView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    const int index = cardAt(point);
    if (index < 0)
        return;
    const ProxyCardHit hit = m_painter.hitTest(cardRect(index), m_group.all->at(index), m_cardType, point);
    if (hit != ProxyCardHit::none)
        pressCard(index, hit == ProxyCardHit::delay);
}

void ProxyGridView::scrollToSelected()
{
    QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() == 0)
        return;
    const auto selected = ProxiesSnapshot::read(*m_services.container).selectedName(m_group.name);
    const int index = selectedProxyIndex(m_group.all.get(), selected);
    // Near the end of the list the row cannot reach the top, so the target stops at the bar's
    // maximum.
    const double target = std::min<double>(scrollToSelectedOffset(index, m_columns, itemHeight()) + 16, bar->maximum());
    animateCardsScroll(bar, target, m_scroll, this);
}
