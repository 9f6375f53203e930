/*
 * Paints a row of icon-and-label destinations and keeps it in step with the navigation state. A
 * state change runs through apply, which creates the buttons when the items differ and then sets
 * their badges; a change of the unread flag refreshes the badges alone. A click writes the page to
 * its provider and does not touch the button's selection. The list of shown items and the list of
 * buttons share their indexes, and the label lookups depend on that.
 */
#include "views/home/HomeNavigationBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "controls/Ink.h"
#include "manager/appstate/ShellState.h"
#include "providers/RuntimeState.h"
#include "providers/ViewState.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/shell/Navigation.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr qreal homeIndicatorWidth = 64;
    constexpr qreal homeIndicatorHeight = 32;
    constexpr qreal homeIndicatorTop = 12;
    constexpr qreal homeLabelGap = 4;
    /// Disabled content: onSurfaceVariant at alpha 97 of 255.
    constexpr qreal homeDisabledOpacity = 97.0 / 255.0;

    QColor homeRole(material::ColorRole role, qreal opacity = 1.0)
    {
        return material::Theme::instance().color(role, opacity);
    }

    void homePaintIcon(QPainter &painter, const QRectF &rect, char32_t codePoint, const QColor &color)
    {
        material::Icons::paint(painter, rect, material::Icons::fromCodePoint(codePoint), color);
    }
}

// Expanding lets the destinations share the row's width, while the fixed height comes from
// sizeHint. The ring shape is given as a function because the indicator's place depends on the
// current width; its radius is 32 / 2 = 16, a full pill.
HomeNavDestination::HomeNavDestination(char32_t icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_ink(new material::Ink(this))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_ink->setCenteredRipple(true);
    m_ink->setFocusRingShape([this] { return material::RoundedRect { indicatorRect(), homeIndicatorHeight / 2 }; });
}

void HomeNavDestination::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// An equal badge returns early, so refreshBadges can set every destination each time without
// needless repaints.
void HomeNavDestination::setBadge(std::optional<Badge> badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    update();
}

QColor HomeNavDestination::iconColor() const
{
    // Disabled is tested first, so a selected but disabled destination fades as well.
    if (!isEnabled())
        return homeRole(&material::ColorScheme::onSurfaceVariant, homeDisabledOpacity);
    return homeRole(
        m_selected ? &material::ColorScheme::onSecondaryContainer : &material::ColorScheme::onSurfaceVariant);
}

QColor HomeNavDestination::labelColor() const
{
    if (!isEnabled())
        return homeRole(&material::ColorScheme::onSurfaceVariant, homeDisabledOpacity);
    return homeRole(m_selected ? &material::ColorScheme::onSurface : &material::ColorScheme::onSurfaceVariant);
}

std::optional<QColor> HomeNavDestination::badgeColor() const
{
    if (!m_badge)
        return std::nullopt;
    // A badge without a colour of its own takes the theme's error colour, looked up at each call
    // so that it follows the theme.
    return m_badge->color.value_or(homeRole(&material::ColorScheme::error));
}

QRectF HomeNavDestination::indicatorRect() const
{
    // Centred across, at a fixed height: a width of 80 gives x = (80 - 64) / 2 = 8, and the pill
    // reaches from y = 12 to 44.
    return { (width() - homeIndicatorWidth) / 2.0, homeIndicatorTop, homeIndicatorWidth, homeIndicatorHeight };
}

QSize HomeNavDestination::sizeHint() const
{
    // The pill's 64 plus 8 makes a preferred width of 72, which leaves 4 on either side of the
    // pill.
    return { static_cast<int>(homeIndicatorWidth) + 8, HomeNavigationBar::barHeight };
}

void HomeNavDestination::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = indicatorRect();
    QPainterPath shape;
    shape.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    if (m_selected)
        painter.fillPath(shape, homeRole(&material::ColorScheme::secondaryContainer));
    // The ink goes over the pill but under the icon, so ripples and hover tints do not cover the
    // glyph.
    m_ink->paint(painter, shape, iconColor());

    const qreal size = HomeNavigationBar::iconSize;
    const QRectF iconRect(pill.center().x() - size / 2, pill.center().y() - size / 2, size, size);
    homePaintIcon(painter, iconRect, m_icon, iconColor());
    if (m_badge) {
        // The dot sits on the icon's top trailing corner.
        const qreal dot = m_badge->size;
        // Centres the dot on the icon's trailing edge, which is the left one in right-to-left
        // layouts. A dot of 8 starts 4 before the edge and, by the quarter below, 2 above the
        // icon's top.
        const qreal x = layoutDirection() == Qt::RightToLeft ? iconRect.left() - dot / 2 : iconRect.right() - dot / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(*badgeColor());
        painter.drawEllipse(QRectF(x, iconRect.top() - dot / 4, dot, dot));
    }

    const QFont font = material::TypeScale::font(material::TextStyle::labelMedium);
    painter.setFont(font);
    // The pen has to be set again here, as drawing a badge leaves the painter without one.
    painter.setPen(labelColor());
    const QFontMetricsF metrics(font);
    // The label starts at 44 + 4 = 48 and keeps 4 free on each side, so a width of 80 leaves 72
    // for the text before it is elided.
    const QRectF textRect(4, pill.bottom() + homeLabelGap, width() - 8, metrics.height());
    painter.drawText(
        textRect, Qt::AlignHCenter | Qt::AlignTop, metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
}

HomeNavigationBar::HomeNavigationBar(StateContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_row(new QHBoxLayout(this))
{
    setObjectName(u"homeNavigationBar"_s);
    setFixedHeight(barHeight);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    // Firing immediately runs apply inside the constructor, so the row must already be set up.
    m_navigation = m_container.listen(
        navigationStateProvider, this, [this](const NavigationState &state) { apply(state); },
        StateListen::fireImmediately);
    // Needs no immediate call, because apply refreshes the badges itself after it has built the
    // destinations.
    m_unread = m_container.listen(melvoraNoticeUnreadProvider, this, [this](bool) { refreshBadges(); });
}

HomeNavigationBar::~HomeNavigationBar() = default;

HomeNavDestination *HomeNavigationBar::destinationFor(PageLabel label) const
{
    for (size_t i = 0; i < m_destinations.size(); ++i)
        if (labelAt(i) == label)
            return m_destinations[i];
    // A page without a destination in the bar gives null, which callers have to expect.
    return nullptr;
}

void HomeNavigationBar::apply(const NavigationState &state)
{
    // The bar hides outside the mobile view, but the items are still followed below, so it is up
    // to date when it returns.
    setVisible(state.viewMode == ViewMode::mobile);
    const bool rebuilt = followNavigationItems(state, m_shownItems, m_destinations, [this](const NavigationItem &item) {
        const PageLabel label = item.label;
        auto *destination = new HomeNavDestination(item.icon, melvoraNavLabel(label, false), this);
        // The guided tour points at destinations by these names.
        destination->setObjectName(enumName(label) + u"NavDestination"_s);
        // The label is captured by value, since the item is a reference into the navigation data
        // and the click comes much later.
        connect(destination, &QAbstractButton::clicked, this,
            [this, label] { m_container.notifier(currentPageLabelProvider).toPage(label); });
        m_row->addWidget(destination);
        return destination;
    });
    // New destinations start without a badge, so the current ones have to be set again.
    if (rebuilt)
        refreshBadges();
}

PageLabel HomeNavigationBar::labelAt(size_t index) const
{
    // Valid while the shown items are set and the index is below their number; callers take it
    // from a loop over the destinations.
    return m_shownItems->at(static_cast<qsizetype>(index)).label;
}

void HomeNavigationBar::refreshBadges()
{
    const bool unread = m_container.read(melvoraNoticeUnreadProvider);
    for (size_t i = 0; i < m_destinations.size(); ++i) {
        // Starts empty for each destination, so the dot on tools goes away once nothing is unread.
        // The support dot does not depend on any state.
        std::optional<HomeNavDestination::Badge> badge;
        if (labelAt(i) == PageLabel::tools && unread)
            badge = HomeNavDestination::Badge { 8, std::nullopt };
        else if (labelAt(i) == PageLabel::support)
            badge = HomeNavDestination::Badge { 7, QColor::fromRgba(supportDotColor) };
        m_destinations[i]->setBadge(badge);
    }
}

void HomeNavigationBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), homeRole(&material::ColorScheme::surfaceContainer));
}

void HomeNavigationBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // The destinations are built again with the labels of the new language.
    m_shownItems = {};
    // A language change brings no new navigation state, so the present one is read and applied by
    // hand. With the shown items emptied it counts as changed even though its items are the same.
    apply(m_container.read(navigationStateProvider));
}
