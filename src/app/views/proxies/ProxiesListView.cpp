/*
 * Shows proxy groups as one scrollable list that is painted straight onto the viewport, with no
 * child widget per header or card. A container listener stores each new list state and rebuilds
 * the layout, and the scroll range, pinned header and painting all follow from that layout. A list
 * offset y appears at viewport position padding + y - scroll value; painting and hit testing share
 * the same rectangle helpers, so a change to one of those moves both. Folding a group does not
 * touch the local state: the new unfold set goes out through the services, and the list changes
 * once a new state arrives at the listener.
 */
#include "views/proxies/ProxiesListView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <QCoroTask>

#include <algorithm>
#include <cmath>

#include "common/NumExt.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/ViewState.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "views/proxies/DelayTestEngine.h"
#include "views/proxies/FrameCoalescer.h"
#include "views/proxies/ProxiesSnapshot.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/proxies/ProxyCardActions.h"
#include "widgets/CommonCard.h"
#include "widgets/NullStatus.h"
#include "widgets/TargetIcon.h"

namespace
{
    constexpr char32_t listLocateGlyph = 0xE061;
    constexpr char32_t listTestGlyph = 0xF06BF;
    // Each button side is the glyph's side plus 8, because paintHeader insets the rectangle by 4
    // on every edge before drawing. The full rectangle, inset included, takes the press.
    constexpr qreal listLocateSide = 19 + 8;
    constexpr qreal listTestSide = 20 + 8;
    constexpr qreal listExpandSide = 24 + 8;

    struct ListHeaderButtons
    {
        QRectF locate;
        QRectF test;
        QRectF expand;
        /// Where the texts end.
        qreal textRight = 0;
    };

    // Places the buttons from right to left, each one starting from the left edge of the one
    // before. With rect.right() at 400 and the group expanded, expand spans 352 to 384, test 318
    // to 346, locate 289 to 316, and texts end at 281. For a folded group, test and locate stay
    // null rectangles and texts end at 338.
    ListHeaderButtons listHeaderButtons(const QRectF &rect, bool expanded)
    {
        ListHeaderButtons buttons;
        const qreal centre = rect.center().y();
        qreal right = rect.right() - 16;
        buttons.expand = QRectF(right - listExpandSide, centre - listExpandSide / 2, listExpandSide, listExpandSide);
        right = buttons.expand.left() - 6;
        if (expanded) {
            buttons.test = QRectF(right - listTestSide, centre - listTestSide / 2, listTestSide, listTestSide);
            right = buttons.test.left() - 2;
            buttons.locate
                = QRectF(right - listLocateSide, centre - listLocateSide / 2, listLocateSide, listLocateSide);
            right = buttons.locate.left();
        }
        buttons.textRight = right - 8;
        return buttons;
    }

    // Multiplies the alpha the colour already has instead of replacing it, so a translucent colour
    // becomes fainter in proportion.
    QColor listAlpha(QColor color, qreal alpha)
    {
        color.setAlphaF(color.alphaF() * alpha);
        return color;
    }
}

ProxiesListView::ProxiesListView(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent)
    : ProxyCardsArea(services, names, parent)
{
    setObjectName(QStringLiteral("proxiesListView"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Has to exist before the state listener below is registered, since that one fires at once and
    // rebuildLayout uses m_empty.
    m_empty = new NullStatus(ProxiesTexts::noRoutes(), new EmptyIllustration(EmptyIllustration::Kind::proxy), this);
    m_empty->setObjectName(QStringLiteral("proxiesEmptyStatus"));
    m_empty->hide();

    StateContainer &container = *m_services.container;
    // The icon style changes only what paintHeader draws, not any height, so a repaint is enough
    // and the layout is kept.
    m_subscriptions.push_back(container.listenSelected(
        proxiesStyleSettingProvider, [](const ProxiesStyleProps &props) { return props.iconStyle; }, this,
        [this](ProxiesIconStyle) { viewport()->update(); }));
    m_subscriptions.push_back(container.listen(
        proxiesListStateProvider, this, [this](const ProxiesListState &state) { applyState(state); },
        StateListen::fireImmediately));
}

ProxiesListView::~ProxiesListView() = default;

double ProxiesListView::headerHeight() const
{
    return proxiesListHeaderHeight(m_painter.lineHeights());
}

bool ProxiesListView::isEmptyShown() const
{
    // Asks for the explicit hidden flag, not isVisible(), which would also be false while a parent
    // window is not shown yet.
    return !m_empty->isHidden();
}

void ProxiesListView::applyState(const ProxiesListState &state)
{
    m_state = state;
    rebuildLayout();
}

void ProxiesListView::rebuildLayout()
{
    // The layout must be replaced first: the scroll range reads its total extent, and the pinned
    // header reads its header offsets together with the scroll value, which setRange may just have
    // clamped.
    m_layout = buildProxiesListLayout(m_state.groups.get(), m_state.currentUnfoldSet.get(), m_state.columns,
        proxyItemHeight(m_state.proxyCardType, m_painter.lineHeights()), headerHeight());
    m_empty->setVisible(m_state.groups.isEmpty());
    m_empty->setGeometry(viewport()->geometry());
    updateScrollRange();
    adjustHeader();
    // Needed even after adjustHeader, which repaints only if the pinned header's state has
    // changed.
    viewport()->update();
}

void ProxiesListView::updateScrollRange()
{
    // The padding counts twice, above and below the list. With an extent of 1000.4 and a viewport
    // 600 high, content is 1032.4, rounded up to 1033, and the maximum is 433. Content that fits
    // gives a maximum of 0.
    const double content = m_layout.totalExtent + 2 * padding;
    const int maximum = std::max(0, static_cast<int>(std::ceil(content)) - viewport()->height());
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setPageStep(viewport()->height());
}

void ProxiesListView::adjustHeader()
{
    const StickyHeaderState next
        = stickyHeaderState(m_layout.headerOffsets, verticalScrollBar()->value(), headerHeight());
    // Skips the repaint when scrolling or resizing leaves the pinned header as it was.
    if (next == m_sticky)
        return;
    m_sticky = next;
    viewport()->update();
}

void ProxiesListView::setScrollOffset(double offset)
{
    // Rounds to whole pixels, the scroll bar's unit; setValue itself keeps the result within the
    // range.
    verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
}

void ProxiesListView::scrollContentsBy(int, int)
{
    // The distances are ignored because nothing is shifted on screen: painting reads the scroll
    // bar's value afresh and draws the visible items at their new places.
    adjustHeader();
    viewport()->update();
}

void ProxiesListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The layout is not rebuilt here, as its inputs do not include the viewport's size. Card
    // widths are worked out from the viewport on use, so only the empty status, scroll range and
    // pinned header need refreshing.
    m_empty->setGeometry(viewport()->geometry());
    updateScrollRange();
    adjustHeader();
}

QRectF ProxiesListView::headerRectAt(double contentTop) const
{
    // Converts a list offset to viewport coordinates: an offset of 200 at scroll value 150 puts
    // the header's top at 66.
    return QRectF(padding, padding + contentTop - verticalScrollBar()->value(), viewport()->width() - 2 * padding,
        headerHeight());
}

QRectF ProxiesListView::stickyHeaderRect() const
{
    // Independent of the scroll value except through the sticky offset, which moves the header up:
    // with an offset of 10 its top is at 6 instead of 16.
    return QRectF(padding, padding - m_sticky.offset, viewport()->width() - 2 * padding, headerHeight());
}

int ProxiesListView::stickyGroup() const
{
    // Callers use the result to index the groups directly, so -1 is kept for an empty list and an
    // index past the end falls back to the first group.
    if (m_state.groups.isEmpty())
        return -1;
    return m_sticky.currentIndex >= m_state.groups.size() ? 0 : m_sticky.currentIndex;
}

double ProxiesListView::cardWidth() const
{
    // At least one column is assumed, which avoids dividing by zero. In a viewport 632 wide, three
    // columns share 600 minus two gaps; one too narrow for padding and gaps yields 0, not a
    // negative width.
    const int columns = std::max(m_state.columns, 1);
    return std::max(0.0, (viewport()->width() - 2.0 * padding - (columns - 1) * proxiesGap) / columns);
}

QRectF ProxiesListView::cardRectIn(double rowTop, int slot) const
{
    const double width = cardWidth();
    const double height = proxyItemHeight(m_state.proxyCardType, m_painter.lineHeights());
    const double x = padding + slot * (width + proxiesGap);
    // Mirrors the slot for right-to-left layouts. In a viewport 632 wide, a card 290 wide at x 16
    // moves to x 326, so slot 0 sits at the right edge.
    if (layoutDirection() == Qt::RightToLeft)
        return QRectF(viewport()->width() - x - width, rowTop, width, height);
    return QRectF(x, rowTop, width, height);
}

// The icon settles where the texts begin and the buttons settle where they end, so both are worked
// out before any text is elided to the width between them.
void ProxiesListView::paintHeader(
    QPainter &painter, const QRectF &rect, const Group &group, bool expanded, const ProxiesSnapshot &snapshot)
{
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal radius = NumExt::ap(18);
    QPainterPath card;
    card.addRoundedRect(rect, radius, radius);
    painter.fillPath(card, CommonCard::backgroundColor(scheme, CommonCardType::filled, false));

    const QRectF inner = rect.adjusted(16, 12, -16, -12);
    qreal left = inner.left();
    const ProxiesIconStyle iconStyle = m_services.container->read(proxiesStyleSettingProvider).iconStyle;
    if (iconStyle == ProxiesIconStyle::standard) {
        const QRectF box(left, inner.top(), inner.height(), inner.height());
        QPainterPath square;
        square.addRoundedRect(box, 12, 12);
        painter.fillPath(square, QColor::fromRgb(scheme.secondaryContainer));
        const qreal pad = NumExt::ap(6);
        paintDefaultIcon(painter, box.adjusted(pad, pad, -pad, -pad), QColor::fromRgb(scheme.onSecondaryContainer));
        left = box.right() + 16;
    } else if (iconStyle == ProxiesIconStyle::icon) {
        const qreal side = inner.height() - NumExt::ap(8);
        const QRectF box(left, inner.center().y() - side / 2, side, side);
        paintDefaultIcon(painter, box, QColor::fromRgb(scheme.primary));
        // Text starts at the same x as in the standard style although this box is smaller, so
        // switching between the two styles does not shift the titles.
        left = inner.left() + inner.height() + 16;
    }

    const ListHeaderButtons buttons = listHeaderButtons(rect, expanded);
    // On a very narrow header the buttons can reach past the icon; the width then stays at 0.
    const qreal textWidth = std::max<qreal>(0, buttons.textRight - left);
    const QFont title = ProxyCardPainter::styleFont(material::TextStyle::titleMedium);
    const QFont label = ProxyCardPainter::styleFont(material::TextStyle::labelMedium);
    const ProxyLineHeights &lines = m_painter.lineHeights();
    painter.setFont(title);
    painter.setPen(QColor::fromRgb(scheme.onSurface));
    // Group names are plain text.
    painter.drawText(QRectF(left, inner.top(), textWidth, lines.titleMedium), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(title).elidedText(group.name, Qt::ElideRight, textWidth));
    // The second line is the group type, followed by the selected proxy's name if there is one. A
    // name made up of spaces alone counts as no selection and adds no separator.
    QString second = ProxiesTexts::groupType(enumName(group.type));
    const auto selected = snapshot.selectedName(group.name);
    if (selected && !selected->trimmed().isEmpty())
        second += QStringLiteral(" · ") + selected->trimmed();
    painter.setFont(label);
    painter.setPen(listAlpha(QColor::fromRgb(scheme.onSurface), 0.8));
    painter.drawText(QRectF(left, inner.top() + lines.titleMedium + 4, textWidth, lines.bodyMedium),
        Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(label).elidedText(second, Qt::ElideRight, textWidth));

    const QColor iconColor = QColor::fromRgb(scheme.onSurfaceVariant);
    // Both rectangles are null for a folded group, so they must not be drawn then.
    if (expanded) {
        material::Icons::paint(
            painter, buttons.locate.adjusted(4, 4, -4, -4), material::Icons::fromCodePoint(listLocateGlyph), iconColor);
        material::Icons::paint(painter, buttons.test.adjusted(4, 4, -4, -4),
            material::Icons::fromCodePoint(listTestGlyph),
            m_testing.contains(group.name) ? listAlpha(iconColor, 0.38) : iconColor);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(scheme.secondaryContainer));
    painter.drawEllipse(buttons.expand);
    // The brush is reset because the same painter goes on to draw other items, which should not
    // inherit the fill.
    painter.setBrush(Qt::NoBrush);
    material::Icons::paint(painter, buttons.expand.adjusted(4, 4, -4, -4),
        expanded ? material::Icon::expandLess : material::Icon::expandMore,
        QColor::fromRgb(scheme.onSecondaryContainer));
}

// Maps each slot to the proxy at firstProxy + slot in the group; a last, partly filled row simply
// has a smaller count. The selection is looked up once per row since its cards share a group.
void ProxiesListView::paintRow(
    QPainter &painter, double top, const ProxiesListItem &item, const ProxiesSnapshot &snapshot)
{
    const Group &group = m_state.groups->at(item.group);
    const std::optional<QString> selected = snapshot.selectedName(group.name);
    const std::optional<QString> stored = snapshot.storedSelection(group.name);
    for (int slot = 0; slot < item.count; ++slot) {
        const Proxy &proxy = group.all->at(item.firstProxy + slot);
        const ProxyCardState state = proxyCardState(snapshot, group, selected, stored, proxy, m_services.engine);
        // Collects the longest remaining test time of the cards painted, from which paintEvent
        // times its follow-up repaint.
        m_stillTesting = std::max(m_stillTesting, state.stillTesting);
        m_painter.paint(painter, cardRectIn(top, slot), proxy, group.type, m_state.proxyCardType, state);
        ++m_lastPainted;
    }
}

void ProxiesListView::paintEvent(QPaintEvent *)
{
    // Both values describe a single paint pass, so they start from zero here and are filled in by
    // paintRow.
    m_lastPainted = 0;
    m_stillTesting = std::chrono::milliseconds(0);
    if (m_layout.items.isEmpty())
        return;
    QPainter painter(viewport());
    const double scroll = verticalScrollBar()->value();
    // The list offset at the viewport's top edge. It is -16 at scroll value 0, above the first
    // item, so a negative lookup result is raised to index 0 below.
    const double top = scroll - padding;
    // Read once per pass so that all headers and cards in it are drawn from the same data.
    const ProxiesSnapshot snapshot = ProxiesSnapshot::read(*m_services.container);
    for (int i = std::max(0, m_layout.itemAt(top)); i < m_layout.items.size(); ++i) {
        const ProxiesListItem &item = m_layout.items.at(i);
        // Items further on start lower still, so the loop can end. The condition amounts to y
        // being greater than the viewport's height.
        if (item.start > top + viewport()->height())
            break;
        const double y = padding + item.start - scroll;
        if (item.kind == ProxiesListItem::Kind::header) {
            const Group &group = m_state.groups->at(item.group);
            paintHeader(
                painter, headerRectAt(item.start), group, m_state.currentUnfoldSet->contains(group.name), snapshot);
        } else if (item.kind == ProxiesListItem::Kind::row) {
            paintRow(painter, y, item, snapshot);
        }
    }
    // The pinned header, over the list, on the page's surface.
    if (const int index = stickyGroup(); index >= 0) {
        const material::ColorScheme &scheme = material::Theme::instance().scheme();
        // Drawn after the items so that it covers them. The strip's lower edge, padding + header
        // height + 8 less the sticky offset, is the same limit headerPartAt uses; keep the two
        // equal.
        painter.fillRect(QRectF(0, -m_sticky.offset, viewport()->width(), padding + headerHeight() + 8),
            QColor::fromRgb(scheme.surface));
        const Group &group = m_state.groups->at(index);
        paintHeader(painter, stickyHeaderRect(), group, m_state.currentUnfoldSet->contains(group.name), snapshot);
    }
    // A running timer is left alone, so frequent repaints cannot keep postponing the one that is
    // due.
    if (m_stillTesting.count() > 0 && !m_testingRepaint.isActive())
        m_testingRepaint.start(m_stillTesting);
}

// Buttons are checked before the header as a whole, so any spot inside the rectangle that is on no
// button, gaps between buttons included, counts as the header.
ProxiesListView::HeaderPart ProxiesListView::partOfHeader(const QRectF &rect, bool expanded, const QPointF &point) const
{
    if (!rect.contains(point))
        return HeaderPart::none;
    const ListHeaderButtons buttons = listHeaderButtons(rect, expanded);
    if (buttons.expand.contains(point))
        return HeaderPart::expand;
    if (expanded && buttons.test.contains(point))
        return HeaderPart::test;
    if (expanded && buttons.locate.contains(point))
        return HeaderPart::scrollToSelected;
    return HeaderPart::header;
}

// The pinned strip is checked first because it is painted over the list. The group index is
// written only once a header has been found, and the part can still be none after that when the
// point lies beside the header, so check the part before using the index.
ProxiesListView::HeaderPart ProxiesListView::headerPartAt(const QPointF &point, int *group) const
{
    const int index = stickyGroup();
    if (index >= 0 && point.y() < padding - m_sticky.offset + headerHeight() + 8) {
        const QString &name = m_state.groups->at(index).name;
        const HeaderPart part = partOfHeader(stickyHeaderRect(), m_state.currentUnfoldSet->contains(name), point);
        if (group)
            *group = index;
        // The pinned header's box covers what lies below it.
        return part;
    }
    const double y = point.y() + verticalScrollBar()->value() - padding;
    const int item = m_layout.itemAt(y);
    if (item < 0 || m_layout.items.at(item).kind != ProxiesListItem::Kind::header)
        return HeaderPart::none;
    const ProxiesListItem &header = m_layout.items.at(item);
    if (group)
        *group = header.group;
    const QString &name = m_state.groups->at(header.group).name;
    return partOfHeader(headerRectAt(header.start), m_state.currentUnfoldSet->contains(name), point);
}

// Finds the row by list offset, then offers the point to each card in it. Cards are rebuilt from
// the same rectangles as in painting, and the hit decides between selecting the proxy and testing
// its delay; a point in a gap does nothing.
void ProxiesListView::pressCardAt(const QPointF &point)
{
    const double y = point.y() + verticalScrollBar()->value() - padding;
    const int index = m_layout.itemAt(y);
    if (index < 0)
        return;
    const ProxiesListItem &item = m_layout.items.at(index);
    if (item.kind != ProxiesListItem::Kind::row)
        return;
    const double top = padding + item.start - verticalScrollBar()->value();
    const Group &group = m_state.groups->at(item.group);
    for (int slot = 0; slot < item.count; ++slot) {
        const QRectF rect = cardRectIn(top, slot);
        const Proxy &proxy = group.all->at(item.firstProxy + slot);
        const ProxyCardHit hit = m_painter.hitTest(rect, proxy, m_state.proxyCardType, point);
        if (hit == ProxyCardHit::card) {
            tapProxyCard(m_services, group, proxy);
        } else if (hit == ProxyCardHit::delay) {
            testProxyCard(m_services, this, proxy, group.testUrl);
        }
    }
}

void ProxiesListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    int group = -1;
    const HeaderPart part = headerPartAt(event->position(), &group);
    if (part == HeaderPart::none) {
        pressCardAt(event->position());
        return;
    }
    // A copy, not a reference: the action below may lead to a new state that replaces
    // m_state.groups, and the name has to outlive that.
    const QString name = m_state.groups->at(group).name;
    switch (part) {
    case HeaderPart::header:
    case HeaderPart::expand:
        toggleGroup(name);
        break;
    case HeaderPart::test:
        testGroup(name);
        break;
    case HeaderPart::scrollToSelected:
        scrollToGroupSelected(name);
        break;
    case HeaderPart::none:
        break;
    }
}

std::optional<Group> ProxiesListView::currentGroup(const QString &name) const
{
    return GroupsExt::getGroup(m_state.groups.get(), name);
}

// A name that is not in the list gives the first header's offset, and value() turns a missing
// offset into 0 instead of failing.
double ProxiesListView::groupOffset(const QString &groupName) const
{
    if (verticalScrollBar()->maximum() == 0)
        return 0;
    for (int i = 0; i < m_state.groups.size(); ++i) {
        if (m_state.groups->at(i).name == groupName)
            return m_layout.headerOffsets.value(i);
    }
    return m_layout.headerOffsets.value(0);
}

void ProxiesListView::toggleGroup(const QString &groupName)
{
    QScrollBar *bar = verticalScrollBar();
    // Scrolling happens before the unfold set changes, because these offsets belong to the layout
    // as it is now. Without a target the bar stays where it is.
    const double start = groupOffset(groupName);
    if (const auto target = scrollToMakeVisible(start, start + headerHeight(), bar->value(), viewport()->height()))
        bar->setValue(std::clamp(static_cast<int>(std::lround(*target)), bar->minimum(), bar->maximum()));

    // Copies the set without the group; finding it means the group was unfolded. From {A, B},
    // toggling B gives {A}, while toggling C finds nothing and gives {A, B, C}.
    TextSet next;
    bool added = true;
    for (const QString &name : m_state.currentUnfoldSet.get()) {
        if (name == groupName)
            added = false;
        else
            next.insert(name);
    }
    // Only unfolding starts the automatic test of untested proxies. Its result is not needed here,
    // hence the empty callback.
    if (added) {
        next.insert(groupName);
        const auto group = currentGroup(groupName);
        if (group && m_services.engine) {
            QCoro::connect(m_services.engine->autoTestUntested(group->name, group->all.get(), group->testUrl), this,
                [](const auto &) {});
        }
    }
    if (m_services.updateCurrentUnfoldSet)
        m_services.updateCurrentUnfoldSet(next);
    // Put off to the next turn of the event loop, so that the pinned header is worked out again
    // after the fold request has been handed over.
    QTimer::singleShot(0, this, [this] { adjustHeader(); });
}

void ProxiesListView::testGroup(const QString &groupName)
{
    if (m_testing.contains(groupName) || !m_services.engine)
        return;
    const auto group = currentGroup(groupName);
    if (!group)
        return;
    // Marked before the test starts, because the callback removes the mark: a test that finished
    // at once would otherwise leave the group marked for good. While marked, the button is dimmed
    // and further requests are ignored.
    m_testing.insert(groupName);
    viewport()->update();
    // The name is captured by value since the parameter's reference may be gone when the test
    // ends.
    QCoro::connect(
        m_services.engine->delayTest(group->all.get(), group->testUrl), this, [this, groupName](const auto &) {
            m_testing.remove(groupName);
            viewport()->update();
        });
}

void ProxiesListView::scrollToGroupSelected(const QString &groupName)
{
    const auto group = currentGroup(groupName);
    const QList<Proxy> proxies = group ? group->all.get() : QList<Proxy>();
    const auto selected = m_services.container->read(selectedProxyNameProvider(groupName));
    // Adds the selected card's offset within the group to the group's header offset, plus 8. An
    // unknown group contributes an empty proxy list rather than stopping the scroll.
    const double target = groupOffset(groupName) + 8
        + scrollToSelectedOffset(selectedProxyIndex(proxies, selected), m_state.columns,
            proxyItemHeight(m_state.proxyCardType, m_painter.lineHeights()));
    QScrollBar *bar = verticalScrollBar();
    // The animation gets a reachable end value: with a maximum of 433, a target of 900 becomes
    // 433.
    const double clamped = std::clamp<double>(target, bar->minimum(), bar->maximum());
    animateCardsScroll(bar, clamped, m_scroll, this);
}
